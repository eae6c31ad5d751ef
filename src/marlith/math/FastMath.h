#pragma once

namespace marlith::math {

// Arctangent by a rational approximation (within about 5e-16 of the exact value), used for
// every phase the engines read. Pure functions on doubles, callable from any thread; inline,
// because the engines read a phase or two per bin and frame.
class FastMath final {
 public:
  FastMath() = delete;

  static double atan(double x) {
    // Zero, negative and NaN go through the mirrored branch, so a zero keeps its sign.
    if (x > 0.0) {
      return msatan(x);
    }
    return -msatan(-x);
  }
  // Angle of the point (x, y) in [-pi, pi]. A zero or negligible x gives +-pi/2 by the sign
  // of y, so atan2(+-0, 0) is +pi/2; a zero y with negative x gives +pi, never -pi.
  static double atan2(double y, double x) {
    const double s = y + x;
    // x is zero, too small to change y, or y is infinite with x finite.
    if (s == y) {
      return y < 0.0 ? -kHalfPi : kHalfPi;
    }
    const double r = atan(y / x);
    if (x < 0.0) {
      return r > 0.0 ? r - kPi : r + kPi;
    }
    return r;
  }
  // Arctangent for x >= 0.
  static double msatan(double x) {
    if (x < kTanPi8) {
      return mx(x);
    }
    if (x > kTan3Pi8) {
      return kHalfPi - mx(1.0 / x);
    }
    return mx((x - 1.0) / (x + 1.0)) + kQuarterPi;
  }

 private:
  // The lane form shares the constants.
  friend class FastMathLanes;

  static constexpr double kHalfPi = 1.5707963267948966;
  static constexpr double kQuarterPi = 0.7853981633974483;
  static constexpr double kPi = 3.141592653589793;
  // tan(pi/8) and tan(3pi/8): the kernel is only used on [0, tan(pi/8)].
  static constexpr double kTanPi8 = 0.41421356237309503;
  static constexpr double kTan3Pi8 = 2.414213562373095;

  // Degree 4 over degree 5 in v^2, times v; the division comes before the product.
  static double mx(double v) {
    const double z = v * v;
    const double p =
        (((16.15364129822302 * z + 268.42548195503974) * z + 1153.029351540485) * z + 1780.406316433197) * z +
        896.7859740366387;
    const double q =
        ((((z + 58.95697050844462) * z + 536.2653740312153) * z + 1666.7838148816338) * z + 2079.33497444541) * z +
        896.7859740366387;
    return (p / q) * v;
  }
};

}  // namespace marlith::math
