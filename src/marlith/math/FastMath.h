#pragma once

namespace marlith::math {

// Arctangent by a rational approximation (within about 5e-16 of the exact value), used for
// every phase the engines read. Pure functions on doubles, callable from any thread.
class FastMath final {
 public:
  FastMath() = delete;

  static double atan(double x);
  // Angle of the point (x, y) in [-pi, pi]. A zero or negligible x gives +-pi/2 by the sign
  // of y, so atan2(+-0, 0) is +pi/2; a zero y with negative x gives +pi, never -pi.
  static double atan2(double y, double x);
  // Arctangent for x >= 0.
  static double msatan(double x);
};

}  // namespace marlith::math
