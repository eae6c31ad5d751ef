/*
 * Tests a real-to-complex FFT and its inverse against a double-precision recursive FFT, a plain
 * sum per bin, and a scalar split-radix model that must agree bit for bit. A transform built with
 * n takes frames of 2n floats and gives n + 1 bins, scaled by 1/n going forward and without that
 * factor coming back, so the two calls undo each other. The scalar model reads its twiddles from
 * the same shared cache as the transform, so differing bits point to the arithmetic or its order,
 * not to the roots. Reference counts then show who owns those cached tables.
 */
#include "marlith/dsp/fft/KestFFT.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <numbers>
#include <vector>

#include "marlith/dsp/fft/UnityRoots.h"
#include "marlith/math/Cmplx.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"

using marlith::dsp::fft::KestFFT;
using marlith::dsp::fft::UnityRoots;
using marlith::math::Cmplx;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

namespace {

using cd = std::complex<double>;

// Deterministic samples in [-1, 1).
std::vector<float> noise(int count, uint32_t seed) {
  std::vector<float> x(static_cast<std::size_t>(count));
  // Unsigned arithmetic wraps modulo 2^32, so a seed yields the same samples on each run.
  uint32_t s = seed * 2654435761u + 1u;
  for (float& v : x) {
    s = s * 1664525u + 1013904223u;
    // The top 24 bits become a multiple of 2^-23: 0 gives -1 and 16777215 gives 1 - 2^-23. Such
    // values fit a float exactly, so the cast loses nothing.
    v = static_cast<float>(static_cast<double>(s >> 8) / 8388608.0 - 1.0);
  }
  return x;
}

// Reference 1: radix-2 complex FFT in double with the positive exponent and exact twiddles.
void referenceFft(std::vector<cd>& a) {
  const std::size_t n = a.size();
  if (n == 1) {
    return;
  }
  // The halves are copied out first because the last loop writes its results over a. The length
  // must be a power of two, since each level splits into two equal parts.
  std::vector<cd> even(n / 2), odd(n / 2);
  for (std::size_t i = 0; i < n / 2; i++) {
    even[i] = a[2 * i];
    odd[i] = a[2 * i + 1];
  }
  referenceFft(even);
  referenceFft(odd);
  for (std::size_t k = 0; k < n / 2; k++) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
    const cd t = std::polar(1.0, angle) * odd[k];
    a[k] = even[k] + t;
    // Half a turn further on, the twiddle is the same one times -1, so one product serves both
    // outputs.
    a[k + n / 2] = even[k] - t;
  }
}

// The n + 1 bins (2/N) Σ x[j] e^(+2πijk/N) of a real frame, by reference 1.
std::vector<cd> referenceSpectrum(const std::vector<float>& x) {
  std::vector<cd> a(x.begin(), x.end());
  referenceFft(a);
  const double scale = 2.0 / static_cast<double>(x.size());
  // The upper bins of a real frame are conjugates of the lower ones, so bins 0 to N/2 hold
  // everything: 8 samples give 5 bins.
  std::vector<cd> bins(x.size() / 2 + 1);
  for (std::size_t k = 0; k < bins.size(); k++) {
    bins[k] = a[k] * scale;
  }
  return bins;
}

// Reference 2: one bin by the plain sum, the angle reduced exactly as (j·k mod N).
cd naiveBin(const std::vector<float>& x, std::size_t k) {
  const std::size_t N = x.size();
  cd sum = 0.0;
  for (std::size_t j = 0; j < N; j++) {
    // With N = 8, j = 5 and k = 3 the product 15 reduces to 7, so the angle stays below one turn
    // and loses no low bits to its size.
    const double angle = 2.0 * std::numbers::pi * static_cast<double>((j * k) % N) / static_cast<double>(N);
    sum += static_cast<double>(x[j]) * std::polar(1.0, angle);
  }
  return sum * (2.0 / static_cast<double>(N));
}

// The root mean square bin magnitude, which makes an error limit relative to the level of the
// spectrum. The vector must not be empty, since the mean divides by its length.
double rms(const std::vector<cd>& v) {
  double s = 0.0;
  for (const cd& c : v) {
    s += std::norm(c);
  }
  return std::sqrt(s / static_cast<double>(v.size()));
}

// x must hold 2 * size() samples, or forwR2C throws.
std::vector<Cmplx> forward(KestFFT& fft, const std::vector<float>& x) {
  std::vector<Cmplx> X(static_cast<std::size_t>(fft.size()) + 1);
  fft.forwR2C(x, X);
  return X;
}

// Widens to double before subtracting, so the difference itself is not rounded to float.
double distance(const Cmplx& a, const cd& b) {
  return std::abs(cd(static_cast<double>(a.re), static_cast<double>(a.im)) - b);
}

}  // namespace

TEST(KestFFT, InputPermutation) {
  const std::vector<int> order8 = {0, 4, 2, 6, 1, 5, 7, 3};
  // Split-radix order: first the order for 8 doubled (0, 8, 4, 12, ...), then 4j + 1 and 4j - 1
  // modulo 16 with j running 0, 2, 1, 3. The last quarter therefore starts at -1, which is 15, and
  // goes on with 7, 3, 11.
  const std::vector<int> order16 = {0, 8, 4, 12, 2, 10, 14, 6, 1, 9, 5, 13, 15, 7, 3, 11};
  for (int i = 0; i < 8; i++) {
    EXPECT_EQ(KestFFT::replace(i, 8), order8[static_cast<std::size_t>(i)]) << i;
  }
  for (int i = 0; i < 16; i++) {
    EXPECT_EQ(KestFFT::replace(i, 16), order16[static_cast<std::size_t>(i)]) << i;
  }
  // A permutation at every size the large path uses.
  for (int n : {1024, 4096}) {
    std::vector<bool> seen(static_cast<std::size_t>(n));
    for (int i = 0; i < n; i++) {
      const int r = KestFFT::replace(i, n);
      // n results that are in range and never repeat must cover every index once.
      ASSERT_TRUE(r >= 0 && r < n && !seen[static_cast<std::size_t>(r)]) << n << " " << i;
      seen[static_cast<std::size_t>(r)] = true;
    }
  }
}

TEST(KestFFT, Log2) {
  // The result is rounded down (3 gives 1, 65535 gives 15), and zero or negative input gives 0.
  const int cases[][2] = {{-8, 0}, {0, 0}, {1, 0}, {2, 1}, {3, 1}, {1024, 10}, {65535, 15}, {1 << 29, 29}};
  for (const auto& c : cases) {
    EXPECT_EQ(KestFFT::log2(c[0]), c[1]) << c[0];
  }
}

// Every size from 1 to 16384 (frames of 2 to 32768 samples), so the fixed codelets and the
// large recursion all run: all bins against a double FFT, and a spread of bins, including
// both edges and the middle, against the plain sum.
TEST(KestFFT, ForwardMatchesTheDftWithPositiveExponentAndTwoOverNScale) {
  for (int n = 1; n <= 16384; n *= 2) {
    const int N = 2 * n;
    const std::vector<float> x = noise(N, static_cast<uint32_t>(n));
    KestFFT fft(n);
    const std::vector<Cmplx> X = forward(fft, x);
    const std::vector<cd> ref = referenceSpectrum(x);
    // Float rounding grows with the number of stages.
    const double tolerance = 1e-7 * (1.0 + std::log2(static_cast<double>(N))) * rms(ref);
    double worst = 0.0;
    for (std::size_t k = 0; k < ref.size(); k++) {
      worst = std::fmax(worst, distance(X[k], ref[k]));
    }
    EXPECT_LT(worst, tolerance) << "n=" << n;
    // The sums at both edges have only real factors, 1 or ±1, so the imaginary part must be
    // exactly zero, not merely small.
    EXPECT_EQ(X[0].im, 0.0f);
    EXPECT_EQ(X[static_cast<std::size_t>(n)].im, 0.0f);

    std::vector<std::size_t> bins = {0, 1, static_cast<std::size_t>(n)};
    // For n = 2 these bins are already in the list, and for n = 1 the unsigned h - 1 would wrap
    // around from 0.
    if (n >= 4) {
      const std::size_t h = static_cast<std::size_t>(n / 2);
      bins.insert(bins.end(), {h - 1, h, h + 1, static_cast<std::size_t>(n - 1)});
    }
    // The growing steps 3, 14, 42, 112 keep the number of plain sums small, as each one walks the
    // whole frame.
    for (std::size_t k = 3; k < static_cast<std::size_t>(n); k = k * 5 / 2 + 7) {
      bins.push_back(k);
    }
    for (std::size_t k : bins) {
      EXPECT_LT(distance(X[k], naiveBin(x, k)), tolerance) << "n=" << n << " k=" << k;
    }
  }
}

TEST(KestFFT, RoundTripRestoresTheFrameAtEverySize) {
  for (int n = 1; n <= 16384; n *= 2) {
    const std::vector<float> x = noise(2 * n, static_cast<uint32_t>(n) + 77u);
    KestFFT fft(n);
    std::vector<Cmplx> X = forward(fft, x);
    // Kept to show that backC2R only reads its spectrum.
    const std::vector<Cmplx> spectrum = X;
    std::vector<float> y(x.size());
    fft.backC2R(X, y);
    double worst = 0.0;
    for (std::size_t j = 0; j < x.size(); j++) {
      worst = std::fmax(worst, std::fabs(static_cast<double>(y[j]) - static_cast<double>(x[j])));
    }
    EXPECT_LT(worst, 1e-6) << "n=" << n;
    for (std::size_t k = 0; k < X.size(); k++) {
      ASSERT_EQ(X[k], spectrum[k]) << "the inverse changed its input at n=" << n;
    }
  }
}

// The inverse against its own formula, for a spectrum that is not the transform of a frame
// made here: x[j] = ½ Re X[0] + ½ Re X[n] (−1)^j + Σ Re(X[k] e^(−2πijk/N)).
TEST(KestFFT, InverseFollowsTheSynthesisFormulaAndIgnoresEdgeImaginaryParts) {
  for (int n : {1, 2, 4, 16, 1024, 2048}) {
    const std::size_t N = static_cast<std::size_t>(2 * n);
    const std::vector<float> parts = noise(2 * (n + 1), static_cast<uint32_t>(n) + 5u);
    std::vector<Cmplx> X(static_cast<std::size_t>(n) + 1);
    for (std::size_t k = 0; k < X.size(); k++) {
      // The edge bins get nonzero imaginary parts here too, which no real frame would produce.
      X[k] = Cmplx(parts[2 * k], parts[2 * k + 1]);
    }
    KestFFT fft(n);
    std::vector<float> x(N);
    fft.backC2R(X, x);

    // Only the imaginary parts of the two edge bins change, so the second output must equal the
    // first exactly.
    X[0].im = 123.0f;
    X[static_cast<std::size_t>(n)].im = -456.0f;
    std::vector<float> again(N);
    fft.backC2R(X, again);
    EXPECT_EQ(again, x) << "n=" << n;

    // The stride 37 is odd, so the sampled j alternate between even and odd and both signs of the
    // X[n] term are met.
    for (std::size_t j = 0; j < N; j += (N > 64 ? 37 : 1)) {
      double v = 0.5 * static_cast<double>(X[0].re) +
                 0.5 * static_cast<double>(X[static_cast<std::size_t>(n)].re) * (j % 2 == 0 ? 1.0 : -1.0);
      for (std::size_t k = 1; k < static_cast<std::size_t>(n); k++) {
        const double angle = -2.0 * std::numbers::pi * static_cast<double>((j * k) % N) / static_cast<double>(N);
        v += (cd(static_cast<double>(X[k].re), static_cast<double>(X[k].im)) * std::polar(1.0, angle)).real();
      }
      EXPECT_NEAR(x[j], v, 2e-5 * std::sqrt(static_cast<double>(n))) << "n=" << n << " j=" << j;
    }
  }
}

TEST(KestFFT, TwoSamples) {
  KestFFT fft(1);
  const std::vector<float> x = {0.75f, -2.0f};
  std::vector<Cmplx> X = forward(fft, x);
  // With N = 2 the scale 2/N is 1, so the bins are the plain sum 0.75 - 2 and difference 0.75 + 2.
  // The inverse halves their sum and difference, and all of these values are exact in binary.
  EXPECT_EQ(X[0], Cmplx(-1.25f, 0.0f));
  EXPECT_EQ(X[1], Cmplx(2.75f, 0.0f));
  std::vector<float> y(2);
  fft.backC2R(X, y);
  EXPECT_EQ(y, x);
}

TEST(KestFFT, ConstantAlternatingSineAndCosineFrames) {
  for (int n : {2, 8, 512, 2048}) {
    const std::size_t N = static_cast<std::size_t>(2 * n);
    KestFFT fft(n);
    std::vector<float> ones(N, 1.0f);
    std::vector<float> alternating(N);
    for (std::size_t j = 0; j < N; j++) {
      alternating[j] = j % 2 == 0 ? 1.0f : -1.0f;
    }
    const std::vector<Cmplx> C = forward(fft, ones);
    const std::vector<Cmplx> A = forward(fft, alternating);
    // N ones times 2/N read 2, twice the amplitude, while an inner bin reads the amplitude itself.
    // That is why the inverse halves the edge bins.
    EXPECT_EQ(C[0], Cmplx(2.0f, 0.0f)) << n;
    EXPECT_EQ(A[static_cast<std::size_t>(n)], Cmplx(2.0f, 0.0f)) << n;
    for (std::size_t k = 1; k <= static_cast<std::size_t>(n); k++) {
      EXPECT_LT(std::hypot(C[k].re, C[k].im), 1e-6) << n << " " << k;
      EXPECT_LT(std::hypot(A[k - 1].re, A[k - 1].im), 1e-6) << n << " " << k - 1;
    }

    // One bin below the top: a sine reads (0, 1) from the positive exponent, a cosine (1, 0).
    for (std::size_t k : {std::size_t{1}, static_cast<std::size_t>(n) - 1}) {
      std::vector<float> sine(N), cosine(N);
      for (std::size_t j = 0; j < N; j++) {
        const double angle = 2.0 * std::numbers::pi * static_cast<double>((j * k) % N) / static_cast<double>(N);
        sine[j] = static_cast<float>(std::sin(angle));
        cosine[j] = static_cast<float>(std::cos(angle));
      }
      // A sine times e^(+iθ) averages to i/2, and the scale 2/N turns this into (0, 1). A negative
      // exponent would give (0, -1).
      const Cmplx s = forward(fft, sine)[k];
      const Cmplx c = forward(fft, cosine)[k];
      EXPECT_NEAR(s.re, 0.0f, 1e-5f) << n << " " << k;
      EXPECT_NEAR(s.im, 1.0f, 1e-5f) << n << " " << k;
      EXPECT_NEAR(c.re, 1.0f, 1e-5f) << n << " " << k;
      EXPECT_NEAR(c.im, 0.0f, 1e-5f) << n << " " << k;
    }
  }
}

TEST(KestFFT, SizeErrors) {
  // The smallest int has a single bit set, so a bare one-bit test would take it for a power of
  // two.
  for (int bad : {3, 6, 1000, -4, std::numeric_limits<int>::min()}) {
    try {
      KestFFT fft(bad);
      FAIL() << bad;
    } catch (const InvalidArgument& e) {
      EXPECT_STREQ(e.what(), "lenght must be a power of 2") << bad;
    }
  }
  // This is a power of two, but its frame length 2n would be 2^31, which an int cannot hold.
  EXPECT_THROW(KestFFT(1 << 30), InvalidArgument);

  KestFFT fft(8);
  std::vector<float> x(16, 0.5f);
  std::vector<Cmplx> X(9, Cmplx(7.0f, 7.0f));
  std::vector<float> longFrame(17, 0.5f);
  std::vector<Cmplx> shortSpectrum(8, Cmplx(7.0f, 7.0f));
  const auto checkMessage = [](auto&& call) {
    try {
      call();
      FAIL();
    } catch (const InvalidArgument& e) {
      EXPECT_STREQ(e.what(), "The size of the arrays must match the size of this FFT");
    }
  };
  checkMessage([&] { fft.forwR2C(longFrame, X); });
  checkMessage([&] { fft.forwR2C(x, shortSpectrum); });
  checkMessage([&] { fft.backC2R(shortSpectrum, x); });
  checkMessage([&] { fft.backC2R(X, longFrame); });
  // The sizes must be checked before anything is written: each rejected call leaves both its
  // arrays as they were.
  EXPECT_EQ(X, std::vector<Cmplx>(9, Cmplx(7.0f, 7.0f)));
  EXPECT_EQ(x, std::vector<float>(16, 0.5f));
  EXPECT_EQ(longFrame, std::vector<float>(17, 0.5f));

  // Zero passes the constructor, and arrays of 0 samples and 1 bin fit it, so the failure comes
  // from the transform as OutOfRange and not as the size message.
  KestFFT empty(0);
  std::vector<float> none;
  std::vector<Cmplx> one(1);
  EXPECT_THROW(empty.forwR2C(none, one), OutOfRange);
  EXPECT_THROW(empty.backC2R(one, none), OutOfRange);
}

TEST(KestFFT, TransformsAllocateNothingAndAreRepeatable) {
  KestFFT fft(4096);
  const std::vector<float> x = noise(8192, 3);
  std::vector<Cmplx> X1(4097), X2(4097);
  std::vector<float> y(8192);
  {
    // All buffers are sized before the counter starts, and the helper that allocates its result is
    // called only after this block.
    testing_support::AllocationCounter counter;
    fft.forwR2C(x, X1);
    fft.backC2R(X1, y);
    fft.forwR2C(x, X2);
    EXPECT_EQ(counter.count(), 0u);
  }
  // The second forward call follows an inverse, so equal bits show that nothing left in the work
  // storage leaks into a later result.
  EXPECT_EQ(X1, X2);
  KestFFT other(4096);
  EXPECT_EQ(forward(other, x), X1);
}

// Transforms share the cached tables, and the cache holds them only weakly: while two
// transforms of one size live, the table of length 2n has exactly three owners here.
TEST(KestFFT, TransformsShareTheCachedTables) {
  {
    KestFFT first(2048);
    // For n = 2048 this is the table of length 2n. Asking for a single entry takes the live table
    // as it is, giving two owners: the transform and this pointer.
    std::shared_ptr<const UnityRoots::Table> wrapper = UnityRoots::getInstance().getRoots(4096, 1);
    EXPECT_EQ(wrapper.use_count(), 2);
    KestFFT second(2048);
    EXPECT_EQ(wrapper.use_count(), 3);
    std::unique_ptr<KestFFT> copy = second.clone();
    EXPECT_EQ(wrapper.use_count(), 4);
    // The transform already needs 4096 / 4 = 1024 entries, so this request fits the live table. A
    // longer one would produce a new table and a different pointer.
    EXPECT_EQ(wrapper, UnityRoots::getInstance().getRoots(4096, 1024));

    const std::vector<float> x = noise(4096, 11);
    EXPECT_EQ(forward(*copy, x), forward(first, x));
  }
  // Released by all, the table is rebuilt on the next request.
  std::weak_ptr<const UnityRoots::Table> gone = UnityRoots::getInstance().getRoots(4096, 1);
  // The temporary shared_ptr was the last owner and died at the end of the statement above. A
  // cache that kept its own strong reference would still hold the table here.
  EXPECT_TRUE(gone.expired());
}

namespace {

// Reference 3: the split-radix algorithm written out one float operation at a time, in the
// order the transform must keep, on the process's shared twiddle tables. The transform's
// vectorised passes must give exactly these bits.
class ScalarSplitRadix {
 public:
  explicit ScalarSplitRadix(int n)
      : m_n(n), m_lg(KestFFT::log2(n)), m_data(static_cast<std::size_t>(n)), m_slot(static_cast<std::size_t>(n)) {
    // Work value i holds input number replace(i, n).
    for (int i = 0; i < n; ++i) m_slot[static_cast<std::size_t>(KestFFT::replace(i, n))] = i;
    for (int lg = 2; lg <= std::max(m_lg + 1, 10); ++lg) {
      const int len = 1 << lg;
      // A pass with k below len / 4 reads that many roots up to length 512. Longer passes mirror
      // the second half of their range and need only len / 8, except for length 2n, which the
      // split in forward and backward reads up to n / 2.
      const int count = lg <= 9 || lg == m_lg + 1 ? len / 4 : len / 8;
      m_tables.push_back(UnityRoots::getInstance().getRoots(len, count));
    }
  }

  std::vector<Cmplx> forward(const std::vector<float>& x) {
    // fftN uses the negative exponent, but this direction needs the positive one. Swapping real
    // and imaginary parts on input gives the swapped result of the opposite sign, so below
    // at(k).im is the real part of Z[k] and at(k).re its imaginary part.
    for (int j = 0; j < m_n; ++j) input(j) = Cmplx(x[2 * j + 1], x[2 * j]);
    fftN(m_data.data(), m_lg);
    std::vector<Cmplx> X(static_cast<std::size_t>(m_n) + 1);
    const int n = m_n;
    const float s = 1.0f / static_cast<float>(n);
    const float s2 = s / 2.0f;
    X[0] = Cmplx((at(0).re + at(0).im) * s, 0.0f);
    X[n] = Cmplx((at(0).im - at(0).re) * s, 0.0f);
    // For n = 1 the edges are the whole spectrum, and the final assignment would overwrite X[0],
    // as n / 2 is 0.
    if (n < 2) return X;
    for (int k = 1; k < n / 2; ++k) {
      // Z[k] and Z[n - k] together hold the spectra of the even samples (P, S) and of the odd
      // samples (Q, R). Turning the odd part by e^(πik/n) gives (T1, T2), which is added for bin k
      // and, up to conjugation, subtracted for bin n - k.
      const Cmplx a = at(k), b = at(n - k), w = root(m_lg + 1, k);
      const float P = a.im + b.im, Q = b.re + a.re, R = b.im - a.im, S = a.re - b.re;
      const float T1 = Q * w.re - R * w.im, T2 = Q * w.im + R * w.re;
      X[k] = Cmplx((P + T1) * s2, (S + T2) * s2);
      X[n - k] = Cmplx((P - T1) * s2, (T2 - S) * s2);
    }
    // The middle bin is its own partner and its twiddle is i, so the formula reduces to Z[n / 2]
    // times the scale.
    X[n / 2] = Cmplx(at(n / 2).im * s, at(n / 2).re * s);
    return X;
  }

  std::vector<float> backward(const std::vector<Cmplx>& X) {
    const int n = m_n;
    // Nothing is swapped in this direction, since the inverse wants the negative exponent that
    // fftN already has.
    auto U = [&](int j) -> Cmplx& { return input(j); };
    U(0) = Cmplx((X[n].re + X[0].re) / 2.0f, (X[0].re - X[n].re) / 2.0f);
    if (n >= 2) {
      for (int k = 1; k < n / 2; ++k) {
        // Reverses the forward split: the sum and difference of a bin and its conjugated partner
        // are recombined into the packed spectrum whose real parts become even samples and
        // imaginary parts odd ones.
        const Cmplx a = X[k], b = X[n - k], w = root(m_lg + 1, k);
        const float P = a.re + b.re, Q = a.im + b.im, R = a.re - b.re, S = a.im - b.im;
        const float T1 = Q * w.re - R * w.im, T2 = Q * w.im + R * w.re;
        U(k) = Cmplx((P - T1) / 2.0f, (S + T2) / 2.0f);
        U(n - k) = Cmplx((P + T1) / 2.0f, (T2 - S) / 2.0f);
      }
      U(n / 2) = X[n / 2];
    }
    fftN(m_data.data(), m_lg);
    std::vector<float> x(2 * static_cast<std::size_t>(n));
    for (int j = 0; j < n; ++j) {
      x[2 * j] = at(j).re;
      x[2 * j + 1] = at(j).im;
    }
    return x;
  }

 private:
  Cmplx& at(int i) { return m_data[static_cast<std::size_t>(i)]; }
  Cmplx& input(int j) { return at(m_slot[static_cast<std::size_t>(j)]); }
  // The tables start at length 4, hence the offset of 2. k must stay below the count chosen for
  // that length in the constructor.
  Cmplx root(int lg, int k) const { return (*m_tables[static_cast<std::size_t>(lg - 2)])[static_cast<std::size_t>(k)]; }

  // Takes the already twiddled odd quarters as u and v. Their sum goes to a and c, and their
  // difference times -i goes to b and d. The inputs a and b are copied first because they are
  // overwritten.
  static void butterfly(Cmplx& a, Cmplx& b, Cmplx& c, Cmplx& d, float ur, float ui, float vr, float vi) {
    const float sr = ur + vr, si = ui + vi, tr = ur - vr, ti = ui - vi;
    const Cmplx a0 = a, b0 = b;
    a = Cmplx(a0.re + sr, a0.im + si);
    c = Cmplx(a0.re - sr, a0.im - si);
    b = Cmplx(b0.re + ti, b0.im - tr);
    d = Cmplx(b0.re - ti, b0.im + tr);
  }
  // c is multiplied by the conjugate of w and d by w itself. One root serves both because the last
  // quarter holds the inputs 4j - 1, not 4j + 3.
  static void twiddled(Cmplx& a, Cmplx& b, Cmplx& c, Cmplx& d, Cmplx w) {
    butterfly(a, b, c, d, c.re * w.re + c.im * w.im, c.im * w.re - c.re * w.im, d.re * w.re - d.im * w.im,
              d.re * w.im + d.im * w.re);
  }
  // The twiddle at an eighth of a turn has equal parts, so each sum is taken first and multiplied
  // once. This rounds differently from twiddled, so the two are not interchangeable where bits are
  // compared.
  static void half(Cmplx& a, Cmplx& b, Cmplx& c, Cmplx& d) {
    const float h = 0.70710677f;
    butterfly(a, b, c, d, (c.re + c.im) * h, (c.im - c.re) * h, (d.re - d.im) * h, (d.re + d.im) * h);
  }

  void fftN(Cmplx* d, int lg) {
    if (lg <= 0) return;
    if (lg == 1) {
      const Cmplx a = d[0], b = d[1];
      d[0] = Cmplx(a.re + b.re, a.im + b.im);
      d[1] = Cmplx(a.re - b.re, a.im - b.im);
      return;
    }
    if (lg == 2) {
      const Cmplx A = d[0], B = d[1], C = d[2], D = d[3];
      // The brackets fix the rounding: the pairs are added first and then combined. Another
      // grouping is equal in algebra but not in its last bits.
      d[0] = Cmplx((A.re + B.re) + (C.re + D.re), (A.im + B.im) + (C.im + D.im));
      d[1] = Cmplx((A.re - B.re) + (C.im - D.im), (A.im - B.im) - (C.re - D.re));
      d[2] = Cmplx((A.re + B.re) - (C.re + D.re), (A.im + B.im) - (C.im + D.im));
      d[3] = Cmplx((A.re - B.re) - (C.im - D.im), (A.im - B.im) + (C.re - D.re));
      return;
    }
    const int L = 1 << lg;
    const int m = L / 4;
    // The first half holds the even inputs as one transform of half the length, and the last two
    // quarters hold the odd ones. All three must be finished before the combining pass below mixes
    // them.
    fftN(d, lg - 1);
    fftN(d + L / 2, lg - 2);
    fftN(d + 3 * m, lg - 2);
    if (lg == 3) {
      butterfly(d[0], d[2], d[4], d[6], d[4].re, d[4].im, d[6].re, d[6].im);
      half(d[1], d[3], d[5], d[7]);
      return;
    }
    butterfly(d[0], d[m], d[2 * m], d[3 * m], d[2 * m].re, d[2 * m].im, d[3 * m].re, d[3 * m].im);
    const int e = m / 2;
    for (int k = 1; k < m; ++k) {
      // Up to length 512 the table covers the full range, and even the eighth-turn root is read
      // from it. Sending that k through half here could change the last bit.
      if (lg <= 9) {
        twiddled(d[k], d[m + k], d[2 * m + k], d[3 * m + k], root(lg, k));
      } else if (k < e) {
        twiddled(d[k], d[m + k], d[2 * m + k], d[3 * m + k], root(lg, k));
      } else if (k == e) {
        half(d[k], d[m + k], d[2 * m + k], d[3 * m + k]);
      } else {
        // Past an eighth of a turn, cosine and sine swap about the diagonal. For length 1024, m is
        // 256, so k = 200 reads root 56 and exchanges its parts.
        const Cmplx v = root(lg, m - k);
        twiddled(d[k], d[m + k], d[2 * m + k], d[3 * m + k], Cmplx(v.im, v.re));
      }
    }
  }

  int m_n;
  int m_lg;
  std::vector<Cmplx> m_data;
  // The inverse of the input order: entry j is the work slot of input j. For n = 8, replace(1, 8)
  // is 4, so m_slot[4] is 1.
  std::vector<int> m_slot;
  std::vector<std::shared_ptr<const UnityRoots::Table>> m_tables;
};

}  // namespace

TEST(KestFFT, EveryBitMatchesTheScalarSplitRadixAtEverySize) {
  for (int n = 1; n <= 8192; n *= 2) {
    SCOPED_TRACE(n);
    KestFFT fft(n);
    ScalarSplitRadix model(n);
    const std::vector<float> x = noise(2 * n, static_cast<uint32_t>(n));
    std::vector<Cmplx> X(static_cast<std::size_t>(n) + 1);
    fft.forwR2C(x, X);
    const std::vector<Cmplx> expected = model.forward(x);
    // Comparing bytes also tells -0 from +0, which == would treat as equal.
    ASSERT_EQ(std::memcmp(X.data(), expected.data(), X.size() * sizeof(Cmplx)), 0);
    // The inverse of a spectrum that is not a forward result, so every bin carries its own bits.
    const std::vector<float> re = noise(2 * n + 2, static_cast<uint32_t>(n) + 7u);
    for (std::size_t k = 0; k < X.size(); ++k) X[k] = Cmplx(re[2 * k], re[2 * k + 1]);
    std::vector<float> y(2 * static_cast<std::size_t>(n));
    fft.backC2R(X, y);
    const std::vector<float> expectedY = model.backward(X);
    ASSERT_EQ(std::memcmp(y.data(), expectedY.data(), y.size() * sizeof(float)), 0);
  }
}

TEST(KestFFT, SignedZerosAndExactSumsMatchTheScalarSplitRadix) {
  // Small integers, many of them ±0, so that sums cancel to zeros whose signs must carry over.
  const float values[] = {0.0f, -0.0f, 1.0f, -1.0f, 0.0f, 2.0f, -0.0f, -2.0f, 0.0f};
  for (int n = 2; n <= 1024; n *= 2) {
    SCOPED_TRACE(n);
    KestFFT fft(n);
    ScalarSplitRadix model(n);
    std::vector<float> x(2 * static_cast<std::size_t>(n));
    // The index repeats every nine samples: i = 2 gives 10 % 9 = 1, a negative zero, and i = 7
    // gives 70 % 9 = 7, which is -2.
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = values[(i * i + 3 * i) % 9];
    std::vector<Cmplx> X(static_cast<std::size_t>(n) + 1);
    fft.forwR2C(x, X);
    const std::vector<Cmplx> expected = model.forward(x);
    ASSERT_EQ(std::memcmp(X.data(), expected.data(), X.size() * sizeof(Cmplx)), 0);
    // 5 and 7 share no factor with 9, so nine successive bins take each value once in both parts.
    for (std::size_t k = 0; k < X.size(); ++k) X[k] = Cmplx(values[(5 * k) % 9], values[(7 * k + 1) % 9]);
    std::vector<float> y(2 * static_cast<std::size_t>(n));
    fft.backC2R(X, y);
    const std::vector<float> expectedY = model.backward(X);
    ASSERT_EQ(std::memcmp(y.data(), expectedY.data(), y.size() * sizeof(float)), 0);
  }
}
