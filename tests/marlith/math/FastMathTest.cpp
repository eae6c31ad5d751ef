/*
 * Checks a double-precision arctangent and its two-argument form in two ways. Special inputs are
 * pinned to exact results, some of which differ from the standard library's, while ordinary inputs
 * are swept and the largest deviation from the library is held to a few ulps.
 */
#include "marlith/math/FastMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using marlith::math::FastMath;

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

struct Atan2Case {
  double y;
  double x;
  double expected;
};

}  // namespace

// Values pinned exactly: the zero-x rule, the sign of a zero y against a negative x, and the
// limits where one coordinate swamps the other.
TEST(FastMath, Atan2SpecialCasesAreExact) {
  // An x of either zero gives pi/2 with the sign of y, and a zero y counts as positive. So (0, 0)
  // gives pi/2 where std::atan2 gives 0, and (-0, -1) gives pi where it gives -pi.
  const Atan2Case cases[] = {
      {0.0, 0.0, 1.5707963267948966},      {-0.0, 0.0, 1.5707963267948966},
      {0.0, -0.0, 1.5707963267948966},     {-1.0, 0.0, -1.5707963267948966},
      {1.0, 0.0, 1.5707963267948966},      {0.0, -1.0, 3.141592653589793},
      {-0.0, -1.0, 3.141592653589793},     {1e300, 1.0, 1.5707963267948966},
      {-1.0, -1e-300, -1.5707963267948966}, {1.0, -1.0, 2.356194490192345},
      {-1.0, -1.0, -2.356194490192345},    {INFINITY, 1.0, 1.5707963267948966},
      {-INFINITY, -5.0, -1.5707963267948966},
  };
  for (const Atan2Case& c : cases) {
    EXPECT_EQ(FastMath::atan2(c.y, c.x), c.expected) << "atan2(" << c.y << ", " << c.x << ")";
  }
}

TEST(FastMath, NaNPropagates) {
  EXPECT_TRUE(std::isnan(FastMath::atan2(kNaN, 1.0)));
  EXPECT_TRUE(std::isnan(FastMath::atan2(1.0, kNaN)));
  EXPECT_TRUE(std::isnan(FastMath::atan2(kNaN, kNaN)));
  EXPECT_TRUE(std::isnan(FastMath::atan(kNaN)));
}

TEST(FastMath, AtanKeepsTheSignOfZero) {
  EXPECT_EQ(FastMath::atan(0.0), 0.0);
  // EXPECT_EQ treats 0.0 and -0.0 as equal, so only signbit can tell them apart.
  EXPECT_FALSE(std::signbit(FastMath::atan(0.0)));
  EXPECT_EQ(FastMath::atan(-0.0), 0.0);
  EXPECT_TRUE(std::signbit(FastMath::atan(-0.0)));
}

// Against the library arctangent over all three branches of the kernel (including both
// breakpoints) and many decades; the rational kernel is good to a few ulps.
TEST(FastMath, AtanMatchesTheExactArctangent) {
  double worst = 0.0;
  // The first two values are tan(pi/8) and tan(3*pi/8), where the branches meet.
  const double specials[] = {0.41421356237309503, 2.414213562373095, 1.0, 1e-300, 1e300, INFINITY};
  for (double x : specials) {
    EXPECT_NEAR(FastMath::atan(x), std::atan(x), 1e-15) << x;
    EXPECT_NEAR(FastMath::atan(-x), std::atan(-x), 1e-15) << -x;
  }
  for (double e = -8.0; e <= 8.0; e += 0.001) {
    const double x = std::pow(10.0, e);
    worst = std::fmax(worst, std::fabs(FastMath::atan(x) - std::atan(x)));
    worst = std::fmax(worst, std::fabs(FastMath::atan(-x) - std::atan(-x)));
  }
  EXPECT_LT(worst, 1e-15);
}

TEST(FastMath, Atan2MatchesTheExactAngleAllAround) {
  double worst = 0.0;
  for (int i = 0; i < 20000; i++) {
    const double angle = -3.14159 + 6.28318 * i / 20000.0;
    // The radius cancels in y / x, so the same angle must come out at very small and very large
    // scales.
    for (double radius : {1e-20, 0.5, 3.0, 1e20}) {
      const double y = radius * std::sin(angle);
      const double x = radius * std::cos(angle);
      const double got = FastMath::atan2(y, x);
      // This also fails on a NaN, which fmax below would silently drop.
      ASSERT_GE(got, -3.141592653589793);
      ASSERT_LE(got, 3.141592653589793);
      // The reference uses the rounded y and x rather than angle, so the rounding of sin and cos
      // is not counted as error.
      worst = std::fmax(worst, std::fabs(got - std::atan2(y, x)));
    }
  }
  EXPECT_LT(worst, 2e-15);
}
