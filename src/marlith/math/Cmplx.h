#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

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
  float phiApprox() const;
  // In place from (magnitude, phase) to (magnitude·cos, magnitude·sin) by a refined parabola;
  // within about 0.0021 of the magnitude of the exact values.
  void toCartesianApprox();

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
};

std::ostream& operator<<(std::ostream& os, const Cmplx& c);

}  // namespace marlith::math
