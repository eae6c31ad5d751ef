#pragma once

#include "marlith/math/Cmplx.h"
#include "marlith/math/ExactRemainderLanes.h"
#include "marlith/math/Lanes.h"

namespace marlith::math {

// Cmplx's polar-to-cartesian conversion for two bins at a time in the lanes of SSE2 registers,
// kept apart from Cmplx so that only the loops that use lanes depend on the lane header.
class CmplxLanes final {
 public:
  CmplxLanes() = delete;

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
    if (!ExactRemainderLanes::fmodTwoPi(_mm_add_pd(ph, _mm_set1_pd(Cmplx::kHalfPi)), a) ||
        !ExactRemainderLanes::fmodTwoPi(ph, b)) [[unlikely]] {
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
    if (!ExactRemainderLanes::fmodTwoPi(_mm_add_pd(ph, _mm_set1_pd(Cmplx::kHalfPi)), a) ||
        !ExactRemainderLanes::fmodTwoPi(ph, b)) [[unlikely]] {
      _mm_storeu_ps(&pair[0].re, _mm_unpacklo_ps(_mm_set1_ps(1.0f), angles));
      pair[0].toCartesianApprox();
      pair[1].toCartesianApprox();
      return;
    }
    const __m128 re = _mm_cvtpd_ps(sineApproxLanes(wrapLanes(a)));
    const __m128 im = _mm_cvtpd_ps(sineApproxLanes(wrapLanes(b)));
    _mm_storeu_ps(&pair[0].re, _mm_unpacklo_ps(re, im));
  }

 private:
  // wrap and sineApprox in two lanes, the same operations in the same order.
  static __m128d wrapLanes(__m128d v) {
    const __m128d twoPi = _mm_set1_pd(Cmplx::kTwoPi);
    const __m128d above = _mm_cmpgt_pd(v, _mm_set1_pd(Cmplx::kPi));
    const __m128d below = _mm_cmplt_pd(v, _mm_set1_pd(-Cmplx::kPi));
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

}  // namespace marlith::math
