#pragma once

#include "marlith/math/Lanes.h"

namespace marlith::math {

// toInt (ploven/common/utils/FloatToInt.h) on the four floats of a lane vector, with the same
// results lane by lane: the hardware truncation gives INT_MIN for NaN and every value out of
// range, so the lanes at or above 2^31 become INT_MAX and the NaN lanes 0.
inline __m128i toInt4(__m128 x) {
  const __m128i truncated = _mm_cvttps_epi32(x);
  const __m128 tooLarge = _mm_cmpge_ps(x, _mm_set1_ps(2147483648.0f));
  const __m128 ordered = _mm_cmpord_ps(x, x);
  return _mm_and_si128(_mm_xor_si128(truncated, _mm_castps_si128(tooLarge)), _mm_castps_si128(ordered));
}

}  // namespace marlith::math
