#pragma once

#include <cmath>
#include <cstdint>
#include <ostream>
#include <span>
#include <string>
#include <vector>

#include "marlith/math/ExactRemainder.h"
#include "marlith/math/FastMath.h"
#include "marlith/math/Lanes.h"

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
  // toCartesianApprox of pair[0] and pair[1], bit for bit, both in the lanes of SSE2 registers
  // (a phase whose remainder the lanes refuse takes the scalar form for both).
  static void toCartesianApproxPair(Cmplx* pair) {
    // (re0, im0, re1, im1) to (re0, re1, im0, im1), then widened: exact.
    const __m128 values = _mm_loadu_ps(&pair[0].re);
    const __m128 parts = _mm_shuffle_ps(values, values, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d mag = _mm_cvtps_pd(parts);
    const __m128d ph = _mm_cvtps_pd(_mm_movehl_ps(parts, parts));
    __m128d a;
    __m128d b;
    if (!ExactRemainder::fmodTwoPiLanes(_mm_add_pd(ph, _mm_set1_pd(kHalfPi)), a) ||
        !ExactRemainder::fmodTwoPiLanes(ph, b)) [[unlikely]] {
      pair[0].toCartesianApprox();
      pair[1].toCartesianApprox();
      return;
    }
    const __m128 re = _mm_cvtpd_ps(_mm_mul_pd(sineApproxLanes(wrapLanes(a)), mag));
    const __m128 im = _mm_cvtpd_ps(_mm_mul_pd(sineApproxLanes(wrapLanes(b)), mag));
    _mm_storeu_ps(&pair[0].re, _mm_unpacklo_ps(re, im));
  }

  // pair[i] = (1, angle lane i) followed by toCartesianApprox, bit for bit, for the two low
  // lanes of angles: a magnitude of exactly 1 leaves every product as it is, so none is taken.
  static void toCartesianApproxUnitPair(__m128 angles, Cmplx* pair) {
    const __m128d ph = _mm_cvtps_pd(angles);
    __m128d a;
    __m128d b;
    if (!ExactRemainder::fmodTwoPiLanes(_mm_add_pd(ph, _mm_set1_pd(kHalfPi)), a) ||
        !ExactRemainder::fmodTwoPiLanes(ph, b)) [[unlikely]] {
      _mm_storeu_ps(&pair[0].re, _mm_unpacklo_ps(_mm_set1_ps(1.0f), angles));
      pair[0].toCartesianApprox();
      pair[1].toCartesianApprox();
      return;
    }
    const __m128 re = _mm_cvtpd_ps(sineApproxLanes(wrapLanes(a)));
    const __m128 im = _mm_cvtpd_ps(sineApproxLanes(wrapLanes(b)));
    _mm_storeu_ps(&pair[0].re, _mm_unpacklo_ps(re, im));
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
  // wrap and sineApprox in two lanes, the same operations in the same order.
  static __m128d wrapLanes(__m128d v) {
    const __m128d twoPi = _mm_set1_pd(kTwoPi);
    const __m128d above = _mm_cmpgt_pd(v, _mm_set1_pd(kPi));
    const __m128d below = _mm_cmplt_pd(v, _mm_set1_pd(-kPi));
    const __m128d up = _mm_or_pd(_mm_and_pd(below, _mm_add_pd(v, twoPi)), _mm_andnot_pd(below, v));
    return _mm_or_pd(_mm_and_pd(above, _mm_sub_pd(v, twoPi)), _mm_andnot_pd(above, up));
  }
  static __m128d sineApproxLanes(__m128d t) {
    const __m128d absT = _mm_andnot_pd(_mm_set1_pd(-0.0), t);
    const __m128d y = _mm_add_pd(_mm_mul_pd(t, _mm_set1_pd(1.2732395447351628)),
                                 _mm_mul_pd(_mm_mul_pd(t, _mm_set1_pd(-0.4052847345693511)), absT));
    __m128d u = _mm_mul_pd(_mm_andnot_pd(_mm_set1_pd(-0.0), y), y);
    u = _mm_sub_pd(u, y);
    u = _mm_mul_pd(u, _mm_set1_pd(0.218));
    return _mm_add_pd(u, y);
  }
};

std::ostream& operator<<(std::ostream& os, const Cmplx& c);

}  // namespace marlith::math
