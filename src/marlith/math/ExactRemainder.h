#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>

#include "marlith/math/Lanes.h"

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

  // fmod(x, 6.283185307179586) in both lanes of x, bit for bit, into r. False, with r unset,
  // when a lane is NaN, infinite or of magnitude 1e8 or more; the caller then takes fmod.
  // The divisor is split into a 27-bit high part and the rest, so that with a quotient below
  // 2^24 both products and the first difference are exact, and the one rounding of the
  // second difference meets the representable remainder. The quotient estimate comes from
  // a reciprocal rounded up, so it is the quotient or one more, which a negative remainder
  // shows and one recomputation mends.
  static bool fmodTwoPiLanes(__m128d x, __m128d& r) {
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d a = _mm_andnot_pd(sign, x);
    if (_mm_movemask_pd(_mm_cmplt_pd(a, _mm_set1_pd(kLaneBound))) != 3) {
      return false;
    }
    const __m128d hi = _mm_set1_pd(kTwoPiHigh);
    const __m128d lo = _mm_set1_pd(kTwoPiLow);
    __m128d q = _mm_cvtepi32_pd(_mm_cvttpd_epi32(_mm_mul_pd(a, _mm_set1_pd(kInverseTwoPiUp))));
    __m128d rem = _mm_sub_pd(_mm_sub_pd(a, _mm_mul_pd(q, hi)), _mm_mul_pd(q, lo));
    const __m128d over = _mm_cmplt_pd(rem, _mm_setzero_pd());
    if (_mm_movemask_pd(over) != 0) {
      q = _mm_sub_pd(q, _mm_and_pd(over, _mm_set1_pd(1.0)));
      rem = _mm_sub_pd(_mm_sub_pd(a, _mm_mul_pd(q, hi)), _mm_mul_pd(q, lo));
    }
    r = _mm_or_pd(rem, _mm_and_pd(x, sign));
    return true;
  }

 private:
  static constexpr uint64_t kSign = uint64_t{1} << 63;
  static constexpr uint64_t kInfinity = uint64_t{0x7ff} << 52;
  static constexpr uint64_t kHidden = uint64_t{1} << 52;
  static constexpr uint64_t kFraction = kHidden - 1u;

  static constexpr double kTwoPi = 6.283185307179586;
  static constexpr double kTwoPiHigh =
      std::bit_cast<double>(std::bit_cast<uint64_t>(kTwoPi) & ~((uint64_t{1} << 26) - 1u));
  static constexpr double kTwoPiLow = kTwoPi - kTwoPiHigh;
  static constexpr double kInverseTwoPiUp = std::bit_cast<double>(std::bit_cast<uint64_t>(1.0 / kTwoPi) + 1u);
  static constexpr double kLaneBound = 1.0e8;
  static_assert(kTwoPiHigh + kTwoPiLow == kTwoPi && kTwoPiLow > 0.0 && kTwoPiLow < 0x1p-24);
  static_assert(kLaneBound * kInverseTwoPiUp < 0x1p24);

  static double library(double x, double y);
};

}  // namespace marlith::math
