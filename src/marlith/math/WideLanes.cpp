/*
 * Computes bin phases, unit phasors and phase engine time steps four bins at a time in AVX
 * registers. The public functions forward to loops that share one arctangent, one reduction by 2π,
 * one wrap and one sine approximation. Arithmetic is mostly in double, and the places where it
 * narrows to float are part of the result, because each narrowing rounds. When the reduction
 * refuses a group of four, the loop stops before writing that group and returns the bins done, so
 * a caller can go on from there. Without x86, stubs do no work.
 */
#include "marlith/math/WideLanes.h"

// Nothing but the intrinsics: a shared inline function compiled here could be built for AVX.
#include <bit>
#include <cstdint>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELTRA_WIDE_LANES 1
// Enables AVX for one function while the rest of the unit keeps the build's own target. Helpers
// need it as well as the loops, since the intrinsics cannot be inlined into a function without it.
// The attribute does not add fused multiply-add, which would round differently.
#define VELTRA_AVX __attribute__((target("avx")))
#endif

namespace marlith::math {

#if defined(VELTRA_WIDE_LANES)

namespace {

// The constants of FastMath, Cmplx and ExactRemainderLanes, which this unit must not include.
constexpr double kHalfPi = 1.5707963267948966;
constexpr double kQuarterPi = 0.7853981633974483;
constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kTanPi8 = 0.41421356237309503;
constexpr double kTan3Pi8 = 2.414213562373095;
// Clearing the low 26 bits leaves at most 27 significant ones, so a quotient below 2^24 times this
// value is exact in a double. The cleared bits go into kTwoPiLow, again without rounding.
constexpr double kTwoPiHigh = std::bit_cast<double>(std::bit_cast<uint64_t>(kTwoPi) & ~((uint64_t{1} << 26) - 1u));
constexpr double kTwoPiLow = kTwoPi - kTwoPiHigh;
// One step above the rounded inverse, so a truncated quotient is never too small, only at times
// one too large; fmodTwoPi corrects that single direction.
constexpr double kInverseTwoPiUp = std::bit_cast<double>(std::bit_cast<uint64_t>(1.0 / kTwoPi) + 1u);
// 1e8 / 2π is about 15.9 million, below 2^24: the quotient fits a 32-bit integer and its products
// with both parts of 2π stay exact.
constexpr double kLaneBound = 1.0e8;

// The comparisons of the SSE2 forms: ordered, false for NaN.
VELTRA_AVX inline __m256d greater(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_GT_OS); }
VELTRA_AVX inline __m256d less(__m256d a, __m256d b) { return _mm256_cmp_pd(a, b, _CMP_LT_OS); }
VELTRA_AVX inline __m256d select(__m256d mask, __m256d a, __m256d b) {
  return _mm256_or_pd(_mm256_and_pd(mask, a), _mm256_andnot_pd(mask, b));
}

// FastMathLanes::mx and atan2 in four lanes, the same operations in the same order.
VELTRA_AVX inline __m256d mx(__m256d v) {
  const __m256d z = _mm256_mul_pd(v, v);
  // Numerator and denominator are polynomials in v², evaluated by Horner's rule. Both end in the
  // same constant, so the result approaches v near 0. Regrouping the terms would change the
  // rounding.
  __m256d p = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(16.15364129822302), z), _mm256_set1_pd(268.42548195503974));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(1153.029351540485));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(1780.406316433197));
  p = _mm256_add_pd(_mm256_mul_pd(p, z), _mm256_set1_pd(896.7859740366387));
  __m256d q = _mm256_add_pd(z, _mm256_set1_pd(58.95697050844462));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(536.2653740312153));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(1666.7838148816338));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(2079.33497444541));
  q = _mm256_add_pd(_mm256_mul_pd(q, z), _mm256_set1_pd(896.7859740366387));
  return _mm256_mul_pd(_mm256_div_pd(p, q), v);
}

// Takes the arctangent of |y / x|, restores the sign, then moves the angle by π for negative x.
// For y = 1, x = -1 the ratio is -1, the first angle -π/4 and the result 3π/4.
VELTRA_AVX inline __m256d atan2(__m256d y, __m256d x) {
  const __m256d zero = _mm256_setzero_pd();
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d halfPi = _mm256_set1_pd(kHalfPi);
  const __m256d pi = _mm256_set1_pd(kPi);
  const __m256d one = _mm256_set1_pd(1.0);
  const __m256d q = _mm256_div_pd(y, x);
  const __m256d positive = greater(q, zero);
  const __m256d t = select(positive, q, _mm256_xor_pd(q, sign));
  const __m256d low = less(t, _mm256_set1_pd(kTanPi8));
  const __m256d high = _mm256_andnot_pd(low, greater(t, _mm256_set1_pd(kTan3Pi8)));
  // Brings the argument of mx within about ±0.4142: 1/t above tan(3π/8), (t - 1)/(t + 1) in the
  // middle range. The line for at adds the matching π/2 or π/4 back.
  const __m256d quotient =
      _mm256_div_pd(select(high, one, _mm256_sub_pd(t, one)), select(high, t, _mm256_add_pd(t, one)));
  const __m256d v = select(low, t, quotient);
  const __m256d m = mx(v);
  const __m256d at =
      select(low, m, select(high, _mm256_sub_pd(halfPi, m), _mm256_add_pd(m, _mm256_set1_pd(kQuarterPi))));
  const __m256d r = select(positive, at, _mm256_xor_pd(at, sign));
  const __m256d left = select(greater(r, zero), _mm256_sub_pd(r, pi), _mm256_add_pd(r, pi));
  const __m256d angle = select(less(x, zero), left, r);
  const __m256d vertical = select(less(y, zero), _mm256_xor_pd(halfPi, sign), halfPi);
  // Where x is too small to change y, zero included, the angle is ±π/2 by the sign of y. This also
  // replaces the NaN ratio of 0/0, so a zero bin yields +π/2.
  return select(_mm256_cmp_pd(_mm256_add_pd(y, x), y, _CMP_EQ_OQ), vertical, angle);
}

// ExactRemainderLanes::fmodTwoPi in four lanes; false when a lane is refused.
VELTRA_AVX inline bool fmodTwoPi(__m256d x, __m256d& r) {
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d a = _mm256_andnot_pd(sign, x);
  // All four lanes must pass. NaN and infinity fail the comparison too, and r is left unset on
  // refusal.
  if (_mm256_movemask_pd(less(a, _mm256_set1_pd(kLaneBound))) != 15) {
    return false;
  }
  const __m256d hi = _mm256_set1_pd(kTwoPiHigh);
  const __m256d lo = _mm256_set1_pd(kTwoPiLow);
  __m256d q = _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_mul_pd(a, _mm256_set1_pd(kInverseTwoPiUp))));
  __m256d rem = _mm256_sub_pd(_mm256_sub_pd(a, _mm256_mul_pd(q, hi)), _mm256_mul_pd(q, lo));
  const __m256d over = less(rem, _mm256_setzero_pd());
  if (_mm256_movemask_pd(over) != 0) {
    // Just below a multiple of 2π the quotient can be one too large. The remainder is taken again
    // from a, as adding 2π to it could round once more.
    q = _mm256_sub_pd(q, _mm256_and_pd(over, _mm256_set1_pd(1.0)));
    rem = _mm256_sub_pd(_mm256_sub_pd(a, _mm256_mul_pd(q, hi)), _mm256_mul_pd(q, lo));
  }
  // The remainder takes the sign of x, as with fmod: -7 gives q = 1 and about -0.717.
  r = _mm256_or_pd(rem, _mm256_and_pd(x, sign));
  return true;
}

// CmplxLanes' wrap and sine approximation in four lanes.
VELTRA_AVX inline __m256d wrap(__m256d v) {
  const __m256d twoPi = _mm256_set1_pd(kTwoPi);
  // Both masks come from the unshifted v, so a lane moves at most once. That is enough for the
  // remainders passed in, which lie within ±2π: 4 becomes about -2.283, while π itself stays.
  const __m256d above = greater(v, _mm256_set1_pd(kPi));
  const __m256d below = less(v, _mm256_set1_pd(-kPi));
  const __m256d up = select(below, _mm256_add_pd(v, twoPi), v);
  return select(above, _mm256_sub_pd(v, twoPi), up);
}

// A parabola through 0 and ±π with peaks of ±1 at ±π/2, then a correction that pulls it towards
// the sine. It holds only for t in [-π, π], hence the wrap before it. For π/6 the parabola gives
// 0.5556 and the correction about 0.5017.
VELTRA_AVX inline __m256d sineApprox(__m256d t) {
  const __m256d absT = _mm256_andnot_pd(_mm256_set1_pd(-0.0), t);
  const __m256d y = _mm256_add_pd(_mm256_mul_pd(t, _mm256_set1_pd(1.2732395447351628)),
                                  _mm256_mul_pd(_mm256_mul_pd(t, _mm256_set1_pd(-0.4052847345693511)), absT));
  __m256d u = _mm256_mul_pd(_mm256_andnot_pd(_mm256_set1_pd(-0.0), y), y);
  u = _mm256_sub_pd(u, y);
  u = _mm256_mul_pd(u, _mm256_set1_pd(0.218));
  return _mm256_add_pd(u, y);
}

VELTRA_AVX void phasesAvx(const float* bins, float* phase, std::size_t count) {
  for (std::size_t k = 0; k < count; k += 4) {
    const __m128 first = _mm_loadu_ps(bins + 2 * k);
    const __m128 second = _mm_loadu_ps(bins + 2 * k + 4);
    // Two loads hold four (re, im) pairs; the even elements are the real parts and the odd ones
    // the imaginary parts, still in bin order.
    const __m256d re = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0)));
    const __m256d im = _mm256_cvtps_pd(_mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1)));
    _mm_storeu_ps(phase + k, _mm256_cvtpd_ps(atan2(im, re)));
  }
}

VELTRA_AVX std::size_t unitRotationsAvx(const double* outPhase, const float* phase, float* rotation,
                                        std::size_t count) {
  std::size_t b = 0;
  for (; b < count; b += 4) {
    const __m256d analysis = _mm256_cvtps_pd(_mm_loadu_ps(phase + b));
    // The difference is taken in double and then rounded to float; both components start from this
    // rounded angle.
    const __m128 angle = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_loadu_pd(outPhase + b), analysis));
    const __m256d ph = _mm256_cvtps_pd(angle);
    __m256d a;
    __m256d s;
    // The cosine is the sine of the angle plus π/2. Both reductions must succeed before anything
    // is stored.
    if (!fmodTwoPi(_mm256_add_pd(ph, _mm256_set1_pd(kHalfPi)), a) || !fmodTwoPi(ph, s)) [[unlikely]] {
      break;
    }
    const __m128 re = _mm256_cvtpd_ps(sineApprox(wrap(a)));
    const __m128 im = _mm256_cvtpd_ps(sineApprox(wrap(s)));
    _mm_storeu_ps(rotation + 2 * b, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(rotation + 2 * b + 4, _mm_unpackhi_ps(re, im));
  }
  return b;
}

VELTRA_AVX std::size_t timeStepsAvx(const WideLanes::TimeSteps& in, const int* bins, std::size_t count) {
  const __m256d pi = _mm256_set1_pd(kPi);
  const __m256d minusPi = _mm256_set1_pd(-kPi);
  const __m256d twoPi = _mm256_set1_pd(kTwoPi);
  const __m256d inputHop = _mm256_set1_pd(in.inputHop);
  const __m256d outputHop = _mm256_set1_pd(in.outputHop);
  std::size_t i = 0;
  for (; i < count; i += 4) {
    const int m0 = bins[i];
    const int m1 = bins[i + 1];
    const int m2 = bins[i + 2];
    const int m3 = bins[i + 3];
    // The float difference, wrapped once in double and narrowed back where it was wrapped.
    const __m128 dphi = _mm_sub_ps(_mm_setr_ps(in.phase[m0], in.phase[m1], in.phase[m2], in.phase[m3]),
                                   _mm_setr_ps(in.prevPhase[m0], in.prevPhase[m1], in.prevPhase[m2], in.prevPhase[m3]));
    // Wrapped lanes are rounded to float again, whereas lanes already within ±π keep their
    // difference unchanged.
    const __m256d wide = _mm256_cvtps_pd(dphi);
    const __m256d down = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(wide, twoPi)));
    const __m256d up = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(wide, twoPi)));
    const __m256d d = select(greater(wide, pi), down, select(less(wide, minusPi), up, wide));
    const __m256d omega = _mm256_setr_pd(in.omega[m0], in.omega[m1], in.omega[m2], in.omega[m3]);
    __m256d dev;
    // What remains after removing the advance expected at the centre frequency, up to whole turns.
    // With omega 0.1, inputHop 100 and d = 1 this is 1 - 10 = -9, reduced to about -2.717, and
    // freq becomes about 0.0728.
    if (!fmodTwoPi(_mm256_sub_pd(d, _mm256_mul_pd(omega, inputHop)), dev)) [[unlikely]] {
      break;
    }
    dev = wrap(dev);
    const __m256d freq = _mm256_add_pd(_mm256_div_pd(dev, inputHop), omega);
    const float* const out = in.prevOut;
    const __m256d re = _mm256_cvtps_pd(_mm_setr_ps(out[2 * m0], out[2 * m1], out[2 * m2], out[2 * m3]));
    const __m256d im = _mm256_cvtps_pd(_mm_setr_ps(out[2 * m0 + 1], out[2 * m1 + 1], out[2 * m2 + 1], out[2 * m3 + 1]));
    const __m256d previous = _mm256_cvtps_pd(_mm256_cvtpd_ps(atan2(im, re)));
    alignas(32) double phases[4];
    // The sum is stored unwrapped. It starts from the angle of the previous output, not from an
    // earlier outPhase, so whole turns do not build up from call to call.
    _mm256_store_pd(phases, _mm256_add_pd(previous, _mm256_mul_pd(freq, outputHop)));
    in.outPhase[m0] = phases[0];
    in.outPhase[m1] = phases[1];
    in.outPhase[m2] = phases[2];
    in.outPhase[m3] = phases[3];
  }
  return i;
}

}  // namespace

bool WideLanes::available() {
  static const bool avx = __builtin_cpu_supports("avx") != 0;
  return avx;
}

// Does not test for AVX itself: the caller must have seen available() return true, or the
// processor may meet an instruction it lacks.
void WideLanes::phases(const float* bins, float* phase, std::size_t count) { phasesAvx(bins, phase, count); }

std::size_t WideLanes::unitRotations(const double* outPhase, const float* phase, float* rotation,
                                     std::size_t count) {
  return unitRotationsAvx(outPhase, phase, rotation, count);
}

std::size_t WideLanes::timeSteps(const TimeSteps& steps, const int* bins, std::size_t count) {
  return timeStepsAvx(steps, bins, count);
}

#else

bool WideLanes::available() { return false; }
// Leaves phase unwritten and has no count to report that, so available() must be asked first.
void WideLanes::phases(const float*, float*, std::size_t) {}
std::size_t WideLanes::unitRotations(const double*, const float*, float*, std::size_t) { return 0; }
std::size_t WideLanes::timeSteps(const TimeSteps&, const int*, std::size_t) { return 0; }

#endif

}  // namespace marlith::math
