#pragma once

#include <emmintrin.h>

namespace marlith::math {

// Arctangent by a rational approximation (within about 5e-16 of the exact value), used for
// every phase the engines read. Pure functions on doubles, callable from any thread; inline,
// because the engines read a phase or two per bin and frame.
class FastMath final {
 public:
  FastMath() = delete;

  static double atan(double x) {
    // Zero, negative and NaN go through the mirrored branch, so a zero keeps its sign.
    if (x > 0.0) {
      return msatan(x);
    }
    return -msatan(-x);
  }
  // Angle of the point (x, y) in [-pi, pi]. A zero or negligible x gives +-pi/2 by the sign
  // of y, so atan2(+-0, 0) is +pi/2; a zero y with negative x gives +pi, never -pi.
  static double atan2(double y, double x) {
    const double s = y + x;
    // x is zero, too small to change y, or y is infinite with x finite.
    if (s == y) {
      return y < 0.0 ? -kHalfPi : kHalfPi;
    }
    const double r = atan(y / x);
    if (x < 0.0) {
      return r > 0.0 ? r - kPi : r + kPi;
    }
    return r;
  }
  // atan2 of two independent points in the lanes of SSE2 registers: every branch is computed
  // and each lane keeps the one it would take, so each lane's result is bit for bit atan2's.
  static __m128d atan2Lanes(__m128d y, __m128d x) {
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
    const __m128d middle = _mm_div_pd(_mm_sub_pd(t, one), _mm_add_pd(t, one));
    const __m128d v = select(low, t, select(high, _mm_div_pd(one, t), middle));
    const __m128d m = mxLanes(v);
    const __m128d at =
        select(low, m, select(high, _mm_sub_pd(halfPi, m), _mm_add_pd(m, _mm_set1_pd(kQuarterPi))));
    const __m128d r = select(positive, at, _mm_xor_pd(at, sign));
    const __m128d left = select(_mm_cmpgt_pd(r, zero), _mm_sub_pd(r, pi), _mm_add_pd(r, pi));
    const __m128d angle = select(_mm_cmplt_pd(x, zero), left, r);
    // x negligible beside y: +-pi/2 by the sign of y.
    const __m128d vertical = select(_mm_cmplt_pd(y, zero), _mm_xor_pd(halfPi, sign), halfPi);
    return select(_mm_cmpeq_pd(_mm_add_pd(y, x), y), vertical, angle);
  }
  // Arctangent for x >= 0.
  static double msatan(double x) {
    if (x < kTanPi8) {
      return mx(x);
    }
    if (x > kTan3Pi8) {
      return kHalfPi - mx(1.0 / x);
    }
    return mx((x - 1.0) / (x + 1.0)) + kQuarterPi;
  }

 private:
  static constexpr double kHalfPi = 1.5707963267948966;
  static constexpr double kQuarterPi = 0.7853981633974483;
  static constexpr double kPi = 3.141592653589793;
  // tan(pi/8) and tan(3pi/8): the kernel is only used on [0, tan(pi/8)].
  static constexpr double kTanPi8 = 0.41421356237309503;
  static constexpr double kTan3Pi8 = 2.414213562373095;

  // Degree 4 over degree 5 in v^2, times v; the division comes before the product.
  static double mx(double v) {
    const double z = v * v;
    const double p =
        (((16.15364129822302 * z + 268.42548195503974) * z + 1153.029351540485) * z + 1780.406316433197) * z +
        896.7859740366387;
    const double q =
        ((((z + 58.95697050844462) * z + 536.2653740312153) * z + 1666.7838148816338) * z + 2079.33497444541) * z +
        896.7859740366387;
    return (p / q) * v;
  }
  // mx in two lanes, the same operations in the same order.
  static __m128d mxLanes(__m128d v) {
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
