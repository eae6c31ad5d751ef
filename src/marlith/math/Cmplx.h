#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "marlith/math/ExactRemainder.h"
#include "marlith/math/FastMath.h"

namespace marlith::math {

// A mutable single-precision complex value: one per spectrum bin, allocated once and rewritten
// in place every frame. The phase engines also keep a bin in polar form in it (re = magnitude,
// im = phase in radians) and turn it back with toCartesianApprox. No invariant: NaN and
// infinities are stored and passed on as they come.
class Cmplx final {
 public:
  float re = 0.0f;
  float im = 0.0f;

  constexpr Cmplx() = default;
  constexpr Cmplx(float re_, float im_) : re(re_), im(im_) {}

  void set(const Cmplx& o) {
    re = o.re;
    im = o.im;
  }
  void add(const Cmplx& o) {
    re = re + o.re;
    im = im + o.im;
  }
  // Both new parts from the old values; every product and sum rounded to float.
  void mul(const Cmplx& o) {
    const float r = re * o.re - im * o.im;
    const float i = re * o.im + o.re * im;
    re = r;
    im = i;
  }
  void mul(float f) {
    re = re * f;
    im = im * f;
  }
  void swapWith(Cmplx& o) {
    const Cmplx t = *this;
    *this = o;
    o = t;
  }

  // The phase atan2(im, re) by the rational arctangent, narrowed to float.
  float phiApprox() const {
    return static_cast<float>(FastMath::atan2(static_cast<double>(im), static_cast<double>(re)));
  }
  // phase[k] = x[k].phiApprox() for every k < x.size(), bit for bit, two at a time in SSE2;
  // phase holds at least as many values.
  static void phasesApprox(std::span<const Cmplx> x, std::span<float> phase);
  // In place from (magnitude, phase) to (magnitude·cos, magnitude·sin) by a refined parabola;
  // within about 0.0021 of the magnitude of the exact values.
  void toCartesianApprox() {
    const double mag = static_cast<double>(re);
    const double ph = static_cast<double>(im);
    // The cosine is the sine of the phase advanced by pi/2.
    const double a = wrap(ExactRemainder::fmod(ph + kHalfPi, kTwoPi));
    const double b = wrap(ExactRemainder::fmod(ph, kTwoPi));
    re = static_cast<float>(sineApprox(a) * mag);
    im = static_cast<float>(sineApprox(b) * mag);
  }
  // n fresh (0, 0) values; a negative n fails with InvalidArgument.
  static std::vector<Cmplx> newArray(int n);
  static std::vector<std::vector<Cmplx>> newArray(int rows, int cols);

  Cmplx clone() const { return *this; }
  // true for this very object; false for an absent other; else both parts equal as floats
  // (a NaN part never equals, +0 equals -0).
  bool equals(const Cmplx* other) const;
  // bits(re) XOR bits(im), every NaN read as the canonical quiet NaN.
  int32_t hashCode() const;
  // "(" re "," im ")", each part in its shortest round-trip decimal form.
  std::string toString() const;

  bool operator==(const Cmplx& other) const { return equals(&other); }

 private:
  friend class CmplxLanes;

  static constexpr double kHalfPi = 1.5707963267948966;
  static constexpr double kPi = 3.141592653589793;
  static constexpr double kTwoPi = 6.283185307179586;

  // One wrap into [-pi, pi] after fmod has brought the value into (-2pi, 2pi).
  static double wrap(double v) {
    if (v > kPi) {
      return v - kTwoPi;
    }
    if (v < -kPi) {
      return v + kTwoPi;
    }
    return v;
  }
  // Sine on [-pi, pi]: the parabola 4t/pi - 4t|t|/pi^2, refined by y + 0.218 (y|y| - y).
  // The evaluation order is part of the result.
  static double sineApprox(double t) {
    const double y = t * 1.2732395447351628 + (t * (-0.4052847345693511)) * std::fabs(t);
    double u = std::fabs(y) * y;
    u = u - y;
    u = u * 0.218;
    u = u + y;
    return u;
  }
};

std::ostream& operator<<(std::ostream& os, const Cmplx& c);

}  // namespace marlith::math
