#include "marlith/dsp/fft/KestFFT.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <climits>
#include <string>
#include <utility>

#include "marlith/math/Lanes.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::dsp::fft {

using math::Cmplx;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

namespace {

// The largest transform whose tables (length up to 2n) still have a positive int length.
constexpr int MAX_N = 1 << 29;
// Below this size the fixed tables serve; from here on fftBig recurses with eighth tables.
constexpr int BIG_LOG2 = 10;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

// The lane helpers: each lane does the scalar steps in their order, so results are bit for bit
// the scalar ones. Four complex values with their real and imaginary parts in separate lanes:
struct Quad {
  __m128 re;
  __m128 im;
};

__m128 loadPair(const Cmplx* p) { return _mm_loadu_ps(&p->re); }

// p[0 … 3] split into real and imaginary lanes.
Quad loadQuad(const Cmplx* p) {
  const __m128 lo = _mm_loadu_ps(&p[0].re);
  const __m128 hi = _mm_loadu_ps(&p[2].re);
  return {_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)), _mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1))};
}

// p[3], p[2], p[1], p[0] in lanes 0 … 3.
Quad loadQuadReversed(const Cmplx* p) {
  const __m128 lo = _mm_loadu_ps(&p[0].re);
  const __m128 hi = _mm_loadu_ps(&p[2].re);
  return {_mm_shuffle_ps(hi, lo, _MM_SHUFFLE(0, 2, 0, 2)), _mm_shuffle_ps(hi, lo, _MM_SHUFFLE(1, 3, 1, 3))};
}

void storeQuad(Cmplx* p, const Quad& v) {
  _mm_storeu_ps(&p[0].re, _mm_unpacklo_ps(v.re, v.im));
  _mm_storeu_ps(&p[2].re, _mm_unpackhi_ps(v.re, v.im));
}

// Lanes 0 … 3 to p[3], p[2], p[1], p[0].
void storeQuadReversed(Cmplx* p, const Quad& v) {
  const __m128 lo = _mm_unpacklo_ps(v.re, v.im);
  const __m128 hi = _mm_unpackhi_ps(v.re, v.im);
  _mm_storeu_ps(&p[0].re, _mm_shuffle_ps(hi, hi, _MM_SHUFFLE(1, 0, 3, 2)));
  _mm_storeu_ps(&p[2].re, _mm_shuffle_ps(lo, lo, _MM_SHUFFLE(1, 0, 3, 2)));
}

// butterfly on the pairs (k, k + 1) of the four quarters at d, m apart, with the twiddles
// w = (re, im) of k and of k + 1. Every lane does the scalar butterfly's operations in its
// order; a − b is a + (−b) exactly, so the sign flips below change no bit.
// With rawFirst, the first pair is butterflyFirst's: its u and v are c and d as they stand.
[[gnu::always_inline]] inline void butterflyPair(Cmplx* d, int m, __m128 w, bool rawFirst = false) {
  const __m128 signIm = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
  const __m128 signRe = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, 0, INT32_MIN));
  const __m128 wre = _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 0, 0));
  const __m128 wim = _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 1, 1));
  const __m128 a = loadPair(d);
  const __m128 b = loadPair(d + m);
  const __m128 c = loadPair(d + 2 * m);
  const __m128 dd = loadPair(d + 3 * m);
  // u = (c.re·w.re + c.im·w.im, c.im·w.re − c.re·w.im)
  const __m128 cSwap = _mm_shuffle_ps(c, c, _MM_SHUFFLE(2, 3, 0, 1));
  __m128 u = _mm_add_ps(_mm_mul_ps(c, wre), _mm_xor_ps(_mm_mul_ps(cSwap, wim), signIm));
  // v = (d.re·w.re − d.im·w.im, d.re·w.im + d.im·w.re)
  const __m128 dSwap = _mm_shuffle_ps(dd, dd, _MM_SHUFFLE(2, 3, 0, 1));
  __m128 v = _mm_add_ps(_mm_mul_ps(dd, wre), _mm_xor_ps(_mm_mul_ps(dSwap, wim), signRe));
  if (rawFirst) {
    u = _mm_shuffle_ps(c, u, _MM_SHUFFLE(3, 2, 1, 0));
    v = _mm_shuffle_ps(dd, v, _MM_SHUFFLE(3, 2, 1, 0));
  }
  const __m128 s = _mm_add_ps(u, v);
  const __m128 t = _mm_sub_ps(u, v);
  // (t.im, −t.re): b' = b + that, d' = b − that.
  const __m128 it = _mm_xor_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1)), signIm);
  _mm_storeu_ps(&d->re, _mm_add_ps(a, s));
  _mm_storeu_ps(&d[2 * m].re, _mm_sub_ps(a, s));
  _mm_storeu_ps(&d[m].re, _mm_add_ps(b, it));
  _mm_storeu_ps(&d[3 * m].re, _mm_sub_ps(b, it));
}

// (T1, T2) of the real-signal wrapper in the lanes of re and im.
Quad twistQuad(__m128 Q, __m128 R, const Quad& w) {
  return {_mm_sub_ps(_mm_mul_ps(Q, w.re), _mm_mul_ps(R, w.im)), _mm_add_ps(_mm_mul_ps(Q, w.im), _mm_mul_ps(R, w.re))};
}

}  // namespace

KestFFT::KestFFT(int n) : m_n(n), m_log2n(0) {
  // Tested in unsigned: a negative size is no power of two, and n − 1 must not overflow.
  const auto u = static_cast<uint32_t>(n);
  if (n < 0 || (u & (u - 1u)) != 0u) {
    throw InvalidArgument("lenght must be a power of 2");
  }
  if (n > MAX_N) {
    throw InvalidArgument("lenght must not exceed " + std::to_string(MAX_N));
  }
  m_log2n = log2(n);
  fillRoots();
  initPrivateData();
}

KestFFT::KestFFT(int n, int log2n, std::vector<std::shared_ptr<const Table>> roots)
    : m_n(n), m_log2n(log2n), m_roots(std::move(roots)) {
  initPrivateData();
}

std::unique_ptr<KestFFT> KestFFT::clone() const {
  return std::unique_ptr<KestFFT>(new KestFFT(m_n, m_log2n, m_roots));
}

int KestFFT::log2(int n) {
  if (n < 2) {
    return 0;
  }
  int r = 0;
  for (int shift : {16, 8, 4, 2, 1}) {
    if ((n >> shift) != 0) {
      n >>= shift;
      r += shift;
    }
  }
  return r;
}

int KestFFT::replace(int i, int n) {
  if (n < 3) {
    return i;
  }
  const int h = n / 2;
  const int q = n / 4;
  if (i < h) {
    return 2 * replace(i, h);
  }
  const int j = i - h;
  if (j < q) {
    return 4 * replace(j, q) + 1;
  }
  return (4 * replace(j - q, q) - 1) & (n - 1);
}

void KestFFT::fillRoots() {
  UnityRoots& unity = UnityRoots::getInstance();
  const int top = std::max(m_log2n, BIG_LOG2);
  m_roots.resize(at(top + 2));
  // The large levels read the second half of each eighth mirrored, so L/8 entries suffice;
  // only the table of length 2n, which the real-signal wrapper reads, needs a quarter.
  for (int i = top + 1; i >= BIG_LOG2; i--) {
    const int len = 1 << i;
    m_roots[at(i)] = unity.getRoots(len, i == m_log2n + 1 ? len / 4 : len / 8);
  }
  for (int i = 9; i >= 2; i--) {
    const int len = 1 << i;
    m_roots[at(i)] = unity.getRoots(len, len / 4);
  }
}

void KestFFT::initPrivateData() {
  m_data.assign(at(m_n), Cmplx());
  m_dataPerm.assign(at(m_n), nullptr);
  for (int i = 0; i < m_n; i++) {
    m_dataPerm[at(replace(i, m_n))] = &m_data[at(i)];
  }
}

void KestFFT::checkSizes(std::size_t samples, std::size_t bins) const {
  if (samples != 2 * at(m_n) || bins != at(m_n) + 1) {
    throw InvalidArgument("The size of the arrays must match the size of this FFT");
  }
  if (m_n == 0) {
    throw OutOfRange("Index 0 out of bounds for length 0");
  }
}

void KestFFT::forwR2C(std::span<const float> x, std::span<Cmplx> X) {
  checkSizes(x.size(), X.size());
  fromReal(x);
  fft();
  realFix(X);
}

void KestFFT::backC2R(std::span<const Cmplx> X, std::span<float> x) {
  checkSizes(x.size(), X.size());
  realUnfix(X);
  fft();
  toReal(x);
}

// The odd sample goes into the real part.
void KestFFT::fromReal(std::span<const float> x) {
  for (int j = 0; j < m_n; j++) {
    *m_dataPerm[at(j)] = Cmplx(x[at(2 * j + 1)], x[at(2 * j)]);
  }
}

void KestFFT::toReal(std::span<float> x) const {
  for (int j = 0; j < m_n; j++) {
    x[at(2 * j)] = m_data[at(j)].re;
    x[at(2 * j + 1)] = m_data[at(j)].im;
  }
}

void KestFFT::realFix(std::span<Cmplx> X) const {
  const int n = m_n;
  const float s = 1.0f / static_cast<float>(n);
  const float s2 = s / 2.0f;
  const Cmplx* Z = m_data.data();
  X[0] = Cmplx((Z[0].re + Z[0].im) * s, 0.0f);
  X[at(n)] = Cmplx((Z[0].im - Z[0].re) * s, 0.0f);
  if (n < 2) {
    return;
  }
  const Cmplx* W = table(m_log2n + 1);
  // Four bins at a time from k = 4, their real and imaginary parts in separate lanes; each
  // lane does the scalar steps below in their order.
  const __m128 half = _mm_set1_ps(s2);
  int k = 1;
  for (; k < 4 && k < n / 2; k++) {
    realFixBin(Z, W, X, k, s2);
  }
  for (; k + 3 < n / 2; k += 4) {
    const Quad a = loadQuad(Z + k);
    const Quad b = loadQuadReversed(Z + (n - k - 3));
    const Quad w = loadQuad(W + k);
    const __m128 P = _mm_add_ps(a.im, b.im);
    const __m128 Q = _mm_add_ps(b.re, a.re);
    const __m128 R = _mm_sub_ps(b.im, a.im);
    const __m128 S = _mm_sub_ps(a.re, b.re);
    const auto [T1, T2] = twistQuad(Q, R, w);
    storeQuad(X.data() + k, {_mm_mul_ps(_mm_add_ps(P, T1), half), _mm_mul_ps(_mm_add_ps(S, T2), half)});
    storeQuadReversed(X.data() + (n - k - 3),
                      {_mm_mul_ps(_mm_sub_ps(P, T1), half), _mm_mul_ps(_mm_sub_ps(T2, S), half)});
  }
  for (; k < n / 2; k++) {
    realFixBin(Z, W, X, k, s2);
  }
  X[at(n / 2)] = Cmplx(Z[n / 2].im * s, Z[n / 2].re * s);
}

namespace {

// The twiddle terms of the real-signal wrapper: T1 = Q·w.re − R·w.im, T2 = Q·w.im + R·w.re.
std::pair<float, float> twist(float Q, float R, const Cmplx& w) {
  return {Q * w.re - R * w.im, Q * w.im + R * w.re};
}

}  // namespace

void KestFFT::realFixBin(const Cmplx* Z, const Cmplx* W, std::span<Cmplx> X, int k, float s2) const {
  const int n = m_n;
  const Cmplx a = Z[k];
  const Cmplx b = Z[n - k];
  const Cmplx w = W[k];
  const float P = a.im + b.im;
  const float Q = b.re + a.re;
  const float R = b.im - a.im;
  const float S = a.re - b.re;
  const auto [T1, T2] = twist(Q, R, w);
  X[at(k)] = Cmplx((P + T1) * s2, (S + T2) * s2);
  X[at(n - k)] = Cmplx((P - T1) * s2, (T2 - S) * s2);
}

void KestFFT::realUnfix(std::span<const Cmplx> X) {
  const int n = m_n;
  Cmplx* const* U = m_dataPerm.data();
  *U[0] = Cmplx((X[at(n)].re + X[0].re) / 2.0f, (X[0].re - X[at(n)].re) / 2.0f);
  if (n < 2) {
    return;
  }
  const Cmplx* W = table(m_log2n + 1);
  // Four bins at a time from k = 4, as in realFix; the results go out through the input
  // permutation one value at a time.
  const __m128 two = _mm_set1_ps(2.0f);
  int k = 1;
  for (; k < 4 && k < n / 2; k++) {
    realUnfixBin(X, W, k);
  }
  for (; k + 3 < n / 2; k += 4) {
    const Quad a = loadQuad(X.data() + k);
    const Quad b = loadQuadReversed(X.data() + (n - k - 3));
    const Quad w = loadQuad(W + k);
    const __m128 P = _mm_add_ps(a.re, b.re);
    const __m128 Q = _mm_add_ps(a.im, b.im);
    const __m128 R = _mm_sub_ps(a.re, b.re);
    const __m128 S = _mm_sub_ps(a.im, b.im);
    const auto [T1, T2] = twistQuad(Q, R, w);
    Cmplx low[4];
    Cmplx high[4];
    storeQuad(low, {_mm_div_ps(_mm_sub_ps(P, T1), two), _mm_div_ps(_mm_add_ps(S, T2), two)});
    storeQuad(high, {_mm_div_ps(_mm_add_ps(P, T1), two), _mm_div_ps(_mm_sub_ps(T2, S), two)});
    for (int j = 0; j < 4; ++j) {
      *U[k + j] = low[j];
      *U[n - k - j] = high[j];
    }
  }
  for (; k < n / 2; k++) {
    realUnfixBin(X, W, k);
  }
  *U[n / 2] = X[at(n / 2)];
}

void KestFFT::realUnfixBin(std::span<const Cmplx> X, const Cmplx* W, int k) {
  const int n = m_n;
  Cmplx* const* U = m_dataPerm.data();
  const Cmplx a = X[at(k)];
  const Cmplx b = X[at(n - k)];
  const Cmplx w = W[k];
  const float P = a.re + b.re;
  const float Q = a.im + b.im;
  const float R = a.re - b.re;
  const float S = a.im - b.im;
  const auto [T1, T2] = twist(Q, R, w);
  *U[k] = Cmplx((P - T1) / 2.0f, (S + T2) / 2.0f);
  *U[n - k] = Cmplx((P + T1) / 2.0f, (T2 - S) / 2.0f);
}

// Split radix for 16 to 512 points: one half-size transform of the even inputs, two
// quarter-size ones of the inputs 4j + 1 and 4j − 1, then one combining pass with the table
// of this length (L/4 entries).
template <int LG>
void KestFFT::fftCodelet(Cmplx* d) const {
  constexpr int L = 1 << LG;
  fftFixed<LG - 1>(d);
  fftFixed<LG - 2>(d + L / 2);
  fftFixed<LG - 2>(d + 3 * (L / 4));
  pass(d, table(LG), L / 4);
}

template <int LG>
void KestFFT::fftFixed(Cmplx* d) const {
  if constexpr (LG == 2) {
    fft4(d);
  } else if constexpr (LG == 3) {
    fft8(d);
  } else {
    fftCodelet<LG>(d);
  }
}

void KestFFT::fft() { fftN(m_data.data(), m_log2n); }

// Transforms the 2^lg values at d, given in input order, into Y[k] = Σ y[j] e^(−2πijk/2^lg)
// in natural order.
void KestFFT::fftN(Cmplx* d, int lg) const {
  switch (lg) {
    case 0:
      return;
    case 1:
      fft2(d);
      return;
    case 2:
      fft4(d);
      return;
    case 3:
      fft8(d);
      return;
    case 4:
      fftCodelet<4>(d);
      return;
    case 5:
      fftCodelet<5>(d);
      return;
    case 6:
      fftCodelet<6>(d);
      return;
    case 7:
      fftCodelet<7>(d);
      return;
    case 8:
      fftCodelet<8>(d);
      return;
    case 9:
      fftCodelet<9>(d);
      return;
    default:
      if (lg > 0) {
        fftBig(d, lg);
      }
      return;
  }
}

[[gnu::always_inline]] inline void KestFFT::fft2(Cmplx* d) {
  const Cmplx a = d[0];
  const Cmplx b = d[1];
  d[0] = Cmplx(a.re + b.re, a.im + b.im);
  d[1] = Cmplx(a.re - b.re, a.im - b.im);
}

namespace {

// fft4 on the points (A, B) in ab and (C, D) in cd: Y0, Y1 in the first result and Y2, Y3 in
// the second, every lane with the scalar codelet's operations (q − t is q + (−t) exactly).
struct PairOfPairs {
  __m128 first;
  __m128 second;
};

[[gnu::always_inline]] inline PairOfPairs fft4Lanes(__m128 ab, __m128 cd) {
  const __m128 signLast = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, 0, 0));
  const __m128 ac = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(1, 0, 1, 0));
  const __m128 bd = _mm_shuffle_ps(ab, cd, _MM_SHUFFLE(3, 2, 3, 2));
  const __m128 s = _mm_add_ps(ac, bd);  // (pr, pi, rr, ri)
  const __m128 t = _mm_sub_ps(ac, bd);  // (qr, qi, tr, ti)
  const __m128 x = _mm_shuffle_ps(s, t, _MM_SHUFFLE(1, 0, 1, 0));                        // (pr, pi, qr, qi)
  const __m128 y = _mm_xor_ps(_mm_shuffle_ps(s, t, _MM_SHUFFLE(2, 3, 3, 2)), signLast);  // (rr, ri, ti, −tr)
  return {_mm_add_ps(x, y), _mm_sub_ps(x, y)};
}

}  // namespace

[[gnu::always_inline]] inline void KestFFT::fft4(Cmplx* d) {
  const auto [y01, y23] = fft4Lanes(loadPair(d), loadPair(d + 2));
  _mm_storeu_ps(&d[0].re, y01);
  _mm_storeu_ps(&d[2].re, y23);
}

void KestFFT::fft8(Cmplx* d) {
  // The fft4 of d[0 … 3], the two fft2 of d[4 … 7], then butterflyFirst (d0, d2, d4, d6) in the
  // low lanes beside butterflyHalf (d1, d3, d5, d7) in the high lanes.
  const __m128 signIm = _mm_castsi128_ps(_mm_set_epi32(INT32_MIN, 0, INT32_MIN, 0));
  const __m128 signMid = _mm_castsi128_ps(_mm_set_epi32(0, INT32_MIN, INT32_MIN, 0));
  const __m128 h = _mm_set1_ps(std::bit_cast<float>(0x3F3504F3u));
  const auto [a, b] = fft4Lanes(loadPair(d), loadPair(d + 2));
  const __m128 x45 = loadPair(d + 4);
  const __m128 x67 = loadPair(d + 6);
  const __m128 lo = _mm_shuffle_ps(x45, x67, _MM_SHUFFLE(1, 0, 1, 0));
  const __m128 hi = _mm_shuffle_ps(x45, x67, _MM_SHUFFLE(3, 2, 3, 2));
  const __m128 even = _mm_add_ps(lo, hi);  // new d4, d6
  const __m128 odd = _mm_sub_ps(lo, hi);   // new d5, d7 = (c, d) of butterflyHalf
  // ((c.re + c.im)·h, (c.im − c.re)·h, (d.re − d.im)·h, (d.re + d.im)·h)
  const __m128 first = _mm_shuffle_ps(odd, odd, _MM_SHUFFLE(2, 2, 1, 0));
  const __m128 second = _mm_xor_ps(_mm_shuffle_ps(odd, odd, _MM_SHUFFLE(3, 3, 0, 1)), signMid);
  const __m128 half = _mm_mul_ps(_mm_add_ps(first, second), h);
  const __m128 u = _mm_shuffle_ps(even, half, _MM_SHUFFLE(1, 0, 1, 0));
  const __m128 v = _mm_shuffle_ps(even, half, _MM_SHUFFLE(3, 2, 3, 2));
  const __m128 s = _mm_add_ps(u, v);
  const __m128 t = _mm_sub_ps(u, v);
  const __m128 it = _mm_xor_ps(_mm_shuffle_ps(t, t, _MM_SHUFFLE(2, 3, 0, 1)), signIm);
  _mm_storeu_ps(&d[0].re, _mm_add_ps(a, s));
  _mm_storeu_ps(&d[4].re, _mm_sub_ps(a, s));
  _mm_storeu_ps(&d[2].re, _mm_add_ps(b, it));
  _mm_storeu_ps(&d[6].re, _mm_sub_ps(b, it));
}

void KestFFT::fftBig(Cmplx* d, int lg) const {
  const int L = 1 << lg;
  fftN(d, lg - 1);
  fftN(d + L / 2, lg - 2);
  fftN(d + 3 * (L / 4), lg - 2);
  pass2(d, table(lg), L / 8);
}

void KestFFT::pass(Cmplx* d, const Cmplx* w, int m) {
  // m is a power of two of at least 4: butterflyFirst at k = 0 beside k = 1, then pairs.
  butterflyPair(d, m, loadPair(w), true);
  for (int k = 2; k < m; k += 2) {
    butterflyPair(d + k, m, loadPair(w + k));
  }
}

// Like pass, with a table of only the first eighth: for e < k < 2e the twiddle e^(+2πik/L)
// is the entry 2e − k with its parts exchanged.
void KestFFT::pass2(Cmplx* d, const Cmplx* w, int e) {
  const int m = 2 * e;
  butterflyFirst(d[0], d[m], d[2 * m], d[3 * m]);
  butterfly(d[1], d[m + 1], d[2 * m + 1], d[3 * m + 1], w[1]);
  for (int k = 2; k < e; k += 2) {
    butterflyPair(d + k, m, loadPair(w + k));
  }
  butterflyHalf(d[e], d[m + e], d[2 * m + e], d[3 * m + e]);
  const Cmplx& v = w[e - 1];
  butterfly(d[e + 1], d[m + e + 1], d[2 * m + e + 1], d[3 * m + e + 1], Cmplx(v.im, v.re));
  for (int k = e + 2; k < m; k += 2) {
    // Entries m − k − 1 and m − k, all four floats reversed: (im, re) of m − k, then of m − k − 1.
    const __m128 pair = loadPair(w + (m - k - 1));
    butterflyPair(d + k, m, _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(0, 1, 2, 3)));
  }
}

namespace {

// The shared tail of the butterflies: s = u + v and t = u − v, then
// a' = a + s, c' = a − s, b' = b − i·t, d' = b + i·t.
[[gnu::always_inline]] inline void combine(Cmplx& a, Cmplx& b, Cmplx& c, Cmplx& d, float ur, float ui, float vr, float vi) {
  const float sr = ur + vr;
  const float si = ui + vi;
  const float tr = ur - vr;
  const float ti = ui - vi;
  const Cmplx a0 = a;
  const Cmplx b0 = b;
  a = Cmplx(a0.re + sr, a0.im + si);
  c = Cmplx(a0.re - sr, a0.im - si);
  b = Cmplx(b0.re + ti, b0.im - tr);
  d = Cmplx(b0.re - ti, b0.im + tr);
}

}  // namespace

// u = c · conj(w), v = d · w.
[[gnu::always_inline]] inline void KestFFT::butterfly(Cmplx& a, Cmplx& b, Cmplx& c, Cmplx& d, const Cmplx& w) {
  const float ur = c.re * w.re + c.im * w.im;
  const float ui = c.im * w.re - c.re * w.im;
  const float vr = d.re * w.re - d.im * w.im;
  const float vi = d.re * w.im + d.im * w.re;
  combine(a, b, c, d, ur, ui, vr, vi);
}

[[gnu::always_inline]] inline void KestFFT::butterflyFirst(Cmplx& a, Cmplx& b, Cmplx& c, Cmplx& d) {
  combine(a, b, c, d, c.re, c.im, d.re, d.im);
}

// w = (h, h) with h = cos(π/4) as a float, factored out of the products.
[[gnu::always_inline]] inline void KestFFT::butterflyHalf(Cmplx& a, Cmplx& b, Cmplx& c, Cmplx& d) {
  constexpr float h = std::bit_cast<float>(0x3F3504F3u);
  const float ur = (c.re + c.im) * h;
  const float ui = (c.im - c.re) * h;
  const float vr = (d.re - d.im) * h;
  const float vi = (d.re + d.im) * h;
  combine(a, b, c, d, ur, ui, vr, vi);
}

}  // namespace marlith::dsp::fft
