#include "marlith/math/FastMath.h"

namespace marlith::math {

namespace {

constexpr double HALF_PI = 1.5707963267948966;
constexpr double QUARTER_PI = 0.7853981633974483;
constexpr double PI = 3.141592653589793;
// tan(pi/8) and tan(3pi/8): the kernel is only used on [0, tan(pi/8)].
constexpr double TAN_PI_8 = 0.41421356237309503;
constexpr double TAN_3PI_8 = 2.414213562373095;

// Degree 4 over degree 5 in v^2, times v; the division comes before the product.
double mx(double v) {
  const double z = v * v;
  const double p =
      (((16.15364129822302 * z + 268.42548195503974) * z + 1153.029351540485) * z + 1780.406316433197) * z +
      896.7859740366387;
  const double q =
      ((((z + 58.95697050844462) * z + 536.2653740312153) * z + 1666.7838148816338) * z + 2079.33497444541) * z +
      896.7859740366387;
  return (p / q) * v;
}

}  // namespace

double FastMath::msatan(double x) {
  if (x < TAN_PI_8) {
    return mx(x);
  }
  if (x > TAN_3PI_8) {
    return HALF_PI - mx(1.0 / x);
  }
  return mx((x - 1.0) / (x + 1.0)) + QUARTER_PI;
}

double FastMath::atan(double x) {
  // Zero, negative and NaN go through the mirrored branch, so a zero keeps its sign.
  if (x > 0.0) {
    return msatan(x);
  }
  return -msatan(-x);
}

double FastMath::atan2(double y, double x) {
  const double s = y + x;
  // x is zero, too small to change y, or y is infinite with x finite.
  if (s == y) {
    return y < 0.0 ? -HALF_PI : HALF_PI;
  }
  const double r = atan(y / x);
  if (x < 0.0) {
    return r > 0.0 ? r - PI : r + PI;
  }
  return r;
}

}  // namespace marlith::math
