#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

namespace marlith::math {

// The floating-point remainder of x / y with the quotient truncated toward zero, the sign of
// x. Its result is always exactly representable, so any exact method gives libm's bits; this
// one divides the integer significands, several times faster than the library's loop, which
// the phase engines call twice or three times per bin and frame.
class ExactRemainder final {
 public:
  ExactRemainder() = delete;

  // Bit for bit std::fmod(x, y) for every x and y; a NaN or infinite x and a NaN or zero y go
  // to the library itself.
  static double fmod(double x, double y) {
    const uint64_t ux = std::bit_cast<uint64_t>(x);
    const uint64_t ax = ux & ~kSign;
    const uint64_t ay = std::bit_cast<uint64_t>(y) & ~kSign;
    if (ax >= kInfinity || ay - 1u >= kInfinity) {
      return library(x, y);
    }
    // Also every zero x and an infinite y.
    if (ax < ay) {
      return x;
    }
    // value = significand × 2^(exponent − 1075); subnormals share exponent 1 without the
    // hidden bit.
    const int ex = std::max(static_cast<int>(ax >> 52), 1);
    const int ey = std::max(static_cast<int>(ay >> 52), 1);
    const uint64_t mx = (ax & kFraction) | (ax >= kHidden ? kHidden : 0u);
    const uint64_t my = (ay & kFraction) | (ay >= kHidden ? kHidden : 0u);
    // Long division, 11 bits a step: the partial remainder stays below my < 2^53.
    uint64_t r = mx;
    int d = ex - ey;
    do {
      const int s = std::min(d, 11);
      r = (r << s) % my;
      d -= s;
    } while (d > 0);
    if (r == 0) {
      return std::bit_cast<double>(ux & kSign);
    }
    // Normalise at y's scale; below the normal range the value stays subnormal.
    const int shift = std::min(std::countl_zero(r) - 11, ey - 1);
    r <<= shift;
    const uint64_t bits = (static_cast<uint64_t>(ey - shift - 1) << 52) + r;
    return std::bit_cast<double>(bits | (ux & kSign));
  }

 private:
  static constexpr uint64_t kSign = uint64_t{1} << 63;
  static constexpr uint64_t kInfinity = uint64_t{0x7ff} << 52;
  static constexpr uint64_t kHidden = uint64_t{1} << 52;
  static constexpr uint64_t kFraction = kHidden - 1u;

  static double library(double x, double y);
};

}  // namespace marlith::math
