#pragma once

#include "marlith/math/FastMath.h"
#include "marlith/math/Lanes.h"

namespace marlith::math {

// FastMath in the two lanes of a double vector, for loops that take phases two bins at a time.
class FastMathLanes final {
 public:
  FastMathLanes() = delete;

  // atan2 of two independent points in the lanes: every branch is computed and each lane keeps
  // the one it would take, so each lane's result is bit for bit FastMath::atan2's.
  static __m128d atan2(__m128d y, __m128d x) {
    const __m128d zero = _mm_setzero_pd();
    const __m128d sign = _mm_set1_pd(-0.0);
    const __m128d halfPi = _mm_set1_pd(kHalfPi);
    const __m128d pi = _mm_set1_pd(kPi);
    const __m128d one = _mm_set1_pd(1.0);
    // atan: msatan of |q| (the negation of a non-positive or NaN q), mirrored back.
    const __m128d q = _mm_div_pd(y, x);
    const __m128d positive = _mm_cmpgt_pd(q, zero);
    const __m128d t = select(positive, q, _mm_xor_pd(q, sign));
    // msatan: one kernel on the argument of t's branch.
    const __m128d low = _mm_cmplt_pd(t, _mm_set1_pd(kTanPi8));
    const __m128d high = _mm_andnot_pd(low, _mm_cmpgt_pd(t, _mm_set1_pd(kTan3Pi8)));
    // 1 / t on the high branch and (t - 1) / (t + 1) on the middle one: one division of the
    // operands each lane's branch takes.
    const __m128d quotient =
        _mm_div_pd(select(high, one, _mm_sub_pd(t, one)), select(high, t, _mm_add_pd(t, one)));
    const __m128d v = select(low, t, quotient);
    const __m128d m = mx(v);
    const __m128d at = select(low, m, select(high, _mm_sub_pd(halfPi, m), _mm_add_pd(m, _mm_set1_pd(kQuarterPi))));
    const __m128d r = select(positive, at, _mm_xor_pd(at, sign));
    const __m128d left = select(_mm_cmpgt_pd(r, zero), _mm_sub_pd(r, pi), _mm_add_pd(r, pi));
    const __m128d angle = select(_mm_cmplt_pd(x, zero), left, r);
    // x negligible beside y: +-pi/2 by the sign of y.
    const __m128d vertical = select(_mm_cmplt_pd(y, zero), _mm_xor_pd(halfPi, sign), halfPi);
    return select(_mm_cmpeq_pd(_mm_add_pd(y, x), y), vertical, angle);
  }

 private:
  static constexpr double kHalfPi = FastMath::kHalfPi;
  static constexpr double kQuarterPi = FastMath::kQuarterPi;
  static constexpr double kPi = FastMath::kPi;
  static constexpr double kTanPi8 = FastMath::kTanPi8;
  static constexpr double kTan3Pi8 = FastMath::kTan3Pi8;

  // FastMath::mx in two lanes, the same operations in the same order.
  static __m128d mx(__m128d v) {
    const __m128d z = _mm_mul_pd(v, v);
    __m128d p = _mm_add_pd(_mm_mul_pd(_mm_set1_pd(16.15364129822302), z), _mm_set1_pd(268.42548195503974));
    p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(1153.029351540485));
    p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(1780.406316433197));
    p = _mm_add_pd(_mm_mul_pd(p, z), _mm_set1_pd(896.7859740366387));
    __m128d q = _mm_add_pd(z, _mm_set1_pd(58.95697050844462));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(536.2653740312153));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(1666.7838148816338));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(2079.33497444541));
    q = _mm_add_pd(_mm_mul_pd(q, z), _mm_set1_pd(896.7859740366387));
    return _mm_mul_pd(_mm_div_pd(p, q), v);
  }
  static __m128d select(__m128d mask, __m128d a, __m128d b) {
    return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b));
  }
};

}  // namespace marlith::math
