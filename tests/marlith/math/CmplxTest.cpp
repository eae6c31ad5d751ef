#include "marlith/math/Cmplx.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <span>
#include <vector>

#include "marlith/math/CmplxLanes.h"
#include "marlith/math/Lanes.h"
#include "ploven/common/utils/Exceptions.h"

using marlith::math::Cmplx;
using marlith::math::CmplxLanes;

namespace {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

Cmplx polar(float mag, float phase) {
  Cmplx c(mag, phase);
  c.toCartesianApprox();
  return c;
}

// A 64-bit LCG: the top 32 bits of each state, and uniform floats in [lo, hi) from 24 of them.
class LcgFloats {
 public:
  explicit LcgFloats(uint64_t seed) : m_state(seed) {}
  uint32_t next() {
    m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<uint32_t>(m_state >> 32);
  }
  float uniform(float lo, float hi) { return lo + (hi - lo) * (static_cast<float>(next() >> 8) * 0x1p-24f); }

 private:
  uint64_t m_state;
};

}  // namespace

TEST(Cmplx, ArithmeticInPlace) {
  Cmplx a(1.0f, 2.0f);
  a.add(Cmplx(0.5f, -4.0f));
  EXPECT_EQ(a, Cmplx(1.5f, -2.0f));

  Cmplx b(1.0f, 2.0f);
  b.mul(Cmplx(3.0f, 4.0f));
  EXPECT_EQ(b, Cmplx(-5.0f, 10.0f));

  // Squaring in place must read both old parts before writing either.
  Cmplx c(1.0f, 2.0f);
  c.mul(c);
  EXPECT_EQ(c, Cmplx(-3.0f, 4.0f));

  Cmplx d(1.0f, -2.0f);
  d.mul(0.5f);
  EXPECT_EQ(d, Cmplx(0.5f, -1.0f));

  Cmplx e(7.0f, 8.0f);
  Cmplx f(-1.0f, -2.0f);
  e.swapWith(f);
  EXPECT_EQ(e, Cmplx(-1.0f, -2.0f));
  EXPECT_EQ(f, Cmplx(7.0f, 8.0f));
  f.set(e);
  EXPECT_EQ(f, Cmplx(-1.0f, -2.0f));
}

// Each product is rounded to float before the difference: x·x rounds to exactly y in float
// (the 2^-24 term is half an ulp and ties to even), so re is 0; in double it would be 2^-24.
TEST(Cmplx, MulRoundsEveryProductToFloat) {
  const float x = 1.0f + std::ldexp(1.0f, -12);
  const float y = 1.0f + std::ldexp(1.0f, -11);
  Cmplx a(x, y);
  a.mul(Cmplx(x, 1.0f));
  EXPECT_EQ(a.re, 0.0f);
}

TEST(Cmplx, PhiApproxIsTheAngle) {
  EXPECT_EQ(Cmplx(0.0f, 0.0f).phiApprox(), static_cast<float>(std::numbers::pi / 2));
  EXPECT_EQ(Cmplx(-1.0f, 0.0f).phiApprox(), static_cast<float>(std::numbers::pi));
  for (int i = 0; i < 1000; i++) {
    const double angle = -3.1 + 6.2 * i / 1000.0;
    const Cmplx c(static_cast<float>(2.0 * std::cos(angle)), static_cast<float>(2.0 * std::sin(angle)));
    const float exact = static_cast<float>(std::atan2(static_cast<double>(c.im), static_cast<double>(c.re)));
    EXPECT_NEAR(c.phiApprox(), exact, 4e-7f) << angle;
  }
}

TEST(Cmplx, ToCartesianApproxPinnedValues) {
  const Cmplx unit = polar(1.0f, 0.0f);
  EXPECT_EQ(unit.re, 1.0f);
  EXPECT_EQ(unit.im, 0.0f);

  const Cmplx up = polar(3.0f, static_cast<float>(std::numbers::pi / 2));
  EXPECT_NEAR(up.re, 0.0f, 1e-6f);
  EXPECT_EQ(up.im, 3.0f);

  // The float nearest pi lies 8.7e-8 beyond it, which the approximation turns into a small
  // negative sine rather than an exact zero.
  const Cmplx half = polar(2.0f, static_cast<float>(std::numbers::pi));
  EXPECT_NEAR(half.re, -2.0f, 1e-6f);
  EXPECT_NEAR(half.im, -1.74e-7f, 0.01e-7f);

  // A negative magnitude is taken as it is: the opposite point.
  const Cmplx neg = polar(-1.0f, 0.0f);
  EXPECT_EQ(neg.re, -1.0f);
  EXPECT_EQ(neg.im, -0.0f);
}

TEST(Cmplx, ToCartesianApproxOfNonFinitePhaseIsNaN) {
  for (float phase : {kNaN, std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()}) {
    const Cmplx c = polar(1.0f, phase);
    EXPECT_TRUE(std::isnan(c.re)) << phase;
    EXPECT_TRUE(std::isnan(c.im)) << phase;
  }
}

// The refined parabola stays within 0.0021 of the magnitude everywhere, also for phases many
// turns away from zero (reduced by fmod first).
TEST(Cmplx, ToCartesianApproxIsCloseToCosAndSin) {
  double worst = 0.0;
  for (int i = 0; i <= 40000; i++) {
    const float phase = static_cast<float>(-20.0 + 40.0 * i / 40000.0);
    const Cmplx c = polar(1.0f, phase);
    worst = std::fmax(worst, std::fabs(c.re - std::cos(static_cast<double>(phase))));
    worst = std::fmax(worst, std::fabs(c.im - std::sin(static_cast<double>(phase))));
  }
  EXPECT_LT(worst, 0.0021);
  EXPECT_GT(worst, 0.0005);  // it is an approximation, not the library functions

  const Cmplx far = polar(4.0f, 1000.0f);
  EXPECT_NEAR(far.re, 4.0 * std::cos(1000.0), 4.0 * 0.0021);
  EXPECT_NEAR(far.im, 4.0 * std::sin(1000.0), 4.0 * 0.0021);
}

TEST(Cmplx, EqualityAndHash) {
  const Cmplx a(0.0f, 0.0f);
  EXPECT_TRUE(a.equals(&a));
  EXPECT_FALSE(a.equals(nullptr));
  const Cmplx negZero(-0.0f, 0.0f);
  EXPECT_TRUE(a.equals(&negZero));
  const Cmplx other(0.0f, 1.0f);
  EXPECT_FALSE(a.equals(&other));

  const Cmplx n1(kNaN, 1.0f);
  const Cmplx n2(kNaN, 1.0f);
  EXPECT_TRUE(n1.equals(&n1));
  EXPECT_FALSE(n1.equals(&n2));
  EXPECT_FALSE(n1 == n2);

  // Every NaN hashes as the canonical quiet NaN.
  const Cmplx odd(std::bit_cast<float>(0x7fa00001), 1.0f);
  EXPECT_EQ(odd.hashCode(), n1.hashCode());
  EXPECT_EQ(n1.hashCode(), 0x7fc00000 ^ 0x3f800000);
  EXPECT_EQ(Cmplx(1.0f, 1.0f).hashCode(), 0);
  EXPECT_EQ(negZero.hashCode(), std::bit_cast<int32_t>(0x80000000u));
}

TEST(Cmplx, TextForm) {
  EXPECT_EQ(Cmplx().toString(), "(0.0,0.0)");
  EXPECT_EQ(Cmplx(0.1f, -2.5f).toString(), "(0.1,-2.5)");
  EXPECT_EQ(Cmplx(1e10f, kNaN).toString(), "(1.0E10,NaN)");
}

TEST(Cmplx, NewArray) {
  EXPECT_TRUE(Cmplx::newArray(0).empty());
  const std::vector<Cmplx> row = Cmplx::newArray(5);
  ASSERT_EQ(row.size(), 5u);
  for (const Cmplx& c : row) {
    EXPECT_EQ(c, Cmplx(0.0f, 0.0f));
  }
  const auto grid = Cmplx::newArray(3, 4);
  ASSERT_EQ(grid.size(), 3u);
  for (const auto& r : grid) {
    EXPECT_EQ(r.size(), 4u);
  }
  EXPECT_TRUE(Cmplx::newArray(0, 4).empty());
  EXPECT_THROW(Cmplx::newArray(-1), ploven::common::utils::InvalidArgument);
  EXPECT_THROW(Cmplx::newArray(2, -1), ploven::common::utils::InvalidArgument);
  EXPECT_THROW(Cmplx::newArray(-1, 2), ploven::common::utils::InvalidArgument);
}

TEST(Cmplx, PhasesApproxMatchesPhiApproxBitForBit) {
  // The branch edges of the arctangent, zeros, subnormals, extremes and non-finite parts, every
  // one against every other, then random bit patterns.
  const float edges[] = {0.0f, 1e-45f, 1.17549435e-38f, 1e-30f, 0.41421354f, 0.41421357f, 0.4142136f,
                         1.0f, 2.4142134f, 2.4142137f, 2.414214f, 3.0f, 1e30f, 3.4028235e38f,
                         std::numeric_limits<float>::infinity(), kNaN};
  std::vector<Cmplx> values;
  for (float re : edges) {
    for (float im : edges) {
      for (float sr : {1.0f, -1.0f}) {
        for (float si : {1.0f, -1.0f}) values.emplace_back(sr * re, si * im);
      }
    }
  }
  uint32_t state = 12345u;
  auto next = [&state] {
    state = state * 1664525u + 1013904223u;
    return state;
  };
  for (int i = 0; i < 100000; ++i) {
    const float re = std::bit_cast<float>(next());
    const float im = i % 2 == 0 ? std::bit_cast<float>(next()) : static_cast<float>(static_cast<int32_t>(next())) * 1e-9f;
    values.emplace_back(re, im);
  }
  // An odd count leaves one value for the scalar tail.
  values.emplace_back(-3.0f, 4.0f);
  std::vector<float> phases(values.size() + 1, 7.0f);
  Cmplx::phasesApprox(values, phases);
  for (std::size_t k = 0; k < values.size(); ++k) {
    ASSERT_EQ(std::bit_cast<uint32_t>(phases[k]), std::bit_cast<uint32_t>(values[k].phiApprox()))
        << values[k].re << ", " << values[k].im;
  }
  EXPECT_EQ(phases.back(), 7.0f);
  EXPECT_THROW(Cmplx::phasesApprox(values, std::span<float>(phases).first(values.size() - 1)),
               ploven::common::utils::OutOfRange);
}

// The pair conversion is the scalar one in lanes: every bit of both results, for magnitude-one
// rotations over the phases the engines produce, arbitrary magnitudes, phases near the wrap
// points and multiples of 2π, and values the lanes refuse (NaN, infinities, 1e8 and beyond).
// A NaN result is asked to be NaN in both parts, no more: which operand's NaN a product passes
// on is the compiler's choice (it may swap the factors), so its sign and payload can differ
// between two inlined copies of the same scalar code, as they do at -O3.
TEST(Cmplx, PairConversionMatchesTheScalarOneBitForBit) {
  LcgFloats random(12345);
  auto next = [&random] { return random.next(); };
  auto uniform = [&random](float lo, float hi) { return random.uniform(lo, hi); };
  const float specials[] = {0.0f, -0.0f, 3.1415927f, -3.1415927f, 1.5707964f, -1.5707964f, 6.2831855f,
                            -6.2831855f, 4.712389f, 1.0e8f, -1.0e8f, 9.9999e7f, 1.0e30f, kNaN,
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::denorm_min()};
  int64_t mismatches = 0;
  int64_t checked = 0;
  auto samePart = [](float got, float want) {
    return std::isnan(want) ? std::isnan(got) : std::bit_cast<uint32_t>(got) == std::bit_cast<uint32_t>(want);
  };
  auto check = [&](Cmplx a, Cmplx b) {
    Cmplx pair[2] = {a, b};
    CmplxLanes::toCartesianApproxPair(pair);
    a.toCartesianApprox();
    b.toCartesianApprox();
    const Cmplx want[2] = {a, b};
    for (int i = 0; i < 2; ++i) {
      ++checked;
      mismatches += !samePart(pair[i].re, want[i].re) || !samePart(pair[i].im, want[i].im) ? 1 : 0;
    }
  };
  for (int i = 0; i < 1000000; ++i) {
    check(Cmplx(1.0f, uniform(-40000.0f, 40000.0f)), Cmplx(1.0f, uniform(-8.0f, 8.0f)));
    check(Cmplx(uniform(-4.0f, 4.0f), std::bit_cast<float>(next())), Cmplx(uniform(0.0f, 2.0f), uniform(-4.0f, 4.0f)));
    const int k = static_cast<int>(next() % 200000u) - 100000;
    const float nearTurn = static_cast<float>(k * 6.283185307179586 + (next() % 2 ? 1.5707963267948966 : 0.0));
    check(Cmplx(1.0f, nearTurn), Cmplx(1.0f, std::nextafter(nearTurn, 0.0f)));
  }
  for (const float a : specials) {
    for (const float b : specials) {
      check(Cmplx(1.0f, a), Cmplx(2.0f, b));
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << checked;
}

// The unit pair is (1, angle) through the scalar conversion: every bit of both results over the
// angles the rotations take, angles near quarter turns and multiples of 2π, and angles the lanes
// refuse (1e8 and beyond, infinities, NaN) beside ordinary ones.
TEST(Cmplx, UnitPairConversionMatchesTheScalarOneBitForBit) {
  LcgFloats random(777);
  auto next = [&random] { return random.next(); };
  auto uniform = [&random](float lo, float hi) { return random.uniform(lo, hi); };
  int64_t mismatches = 0;
  int64_t checked = 0;
  auto check = [&](float a, float b) {
    Cmplx pair[2];
    CmplxLanes::toCartesianApproxUnitPair(_mm_setr_ps(a, b, 0.0f, 0.0f), pair);
    Cmplx want[2] = {Cmplx(1.0f, a), Cmplx(1.0f, b)};
    for (int i = 0; i < 2; ++i) {
      want[i].toCartesianApprox();
      ++checked;
      mismatches += std::bit_cast<uint64_t>(pair[i]) != std::bit_cast<uint64_t>(want[i]) ? 1 : 0;
    }
  };
  for (int i = 0; i < 1000000; ++i) {
    check(uniform(-4.0e4f, 4.0e4f), uniform(-8.0f, 8.0f));
    const int k = static_cast<int>(next() % 200000u) - 100000;
    const float turn = static_cast<float>(k * 1.5707963267948966);
    check(turn, std::nextafter(turn, 0.0f));
  }
  const float specials[] = {0.0f, -0.0f, 3.1415927f, -3.1415927f, 1.5707964f, -4.712389f, 6.2831855f,
                            1.0e8f, -9.9999e7f, 1.0e30f, std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::denorm_min(),
                            -std::numeric_limits<float>::denorm_min()};
  for (const float a : specials) {
    for (const float b : specials) {
      check(a, b);
      check(a, uniform(-1.0f, 1.0f));
    }
  }
  // A NaN angle takes the scalar path for both lanes; the product by the magnitude decides the
  // NaN's sign bit there, so only NaN-ness is asked of it.
  Cmplx pair[2];
  CmplxLanes::toCartesianApproxUnitPair(_mm_setr_ps(kNaN, 0.5f, 0.0f, 0.0f), pair);
  Cmplx half(1.0f, 0.5f);
  half.toCartesianApprox();
  EXPECT_TRUE(std::isnan(pair[0].re) && std::isnan(pair[0].im));
  EXPECT_EQ(std::bit_cast<uint64_t>(pair[1]), std::bit_cast<uint64_t>(half));
  EXPECT_EQ(mismatches, 0) << "of " << checked;
}
