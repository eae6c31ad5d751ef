#pragma once

#include <bit>
#include <cstdint>

#include "marlith/math/Lanes.h"

namespace marlith::math {

// ExactRemainder's fmod by 2*pi in the two lanes of a double vector, for the loops that turn
// two phases at a time into rotations.
class ExactRemainderLanes final {
 public:
  ExactRemainderLanes() = delete;

  // fmod(x, 6.283185307179586) in both lanes of x, bit for bit, into r. False, with r unset,
  // when a lane is NaN, infinite or of magnitude 1e8 or more; the caller then takes fmod.
  // The divisor is split into a 27-bit high part and the rest, so that with a quotient below
  // 2^24 both products and the first difference are exact, and the one rounding of the
  // second difference meets the representable remainder. The quotient estimate comes from
  // a reciprocal rounded up, so it is the quotient or one more, which a negative remainder
  // shows and one recomputation mends.
  static bool fmodTwoPi(__m128d x, __m128d& r) {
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
  static constexpr double kTwoPi = 6.283185307179586;
  static constexpr double kTwoPiHigh =
      std::bit_cast<double>(std::bit_cast<uint64_t>(kTwoPi) & ~((uint64_t{1} << 26) - 1u));
  static constexpr double kTwoPiLow = kTwoPi - kTwoPiHigh;
  static constexpr double kInverseTwoPiUp = std::bit_cast<double>(std::bit_cast<uint64_t>(1.0 / kTwoPi) + 1u);
  static constexpr double kLaneBound = 1.0e8;
  static_assert(kTwoPiHigh + kTwoPiLow == kTwoPi && kTwoPiLow > 0.0 && kTwoPiLow < 0x1p-24);
  static_assert(kLaneBound * kInverseTwoPiUp < 0x1p24);

};

}  // namespace marlith::math
