/*
 * Checks periodic Hann windows, their shrunken forms, the gains that undo overlapped windowing,
 * and windowing done directly on a spectrum. Small cases are compared with values worked out by
 * hand, larger ones with double-precision formulas or a plain transform sum. Calls that must fail
 * work on prefilled arrays, so a partial write would show. The spectrum tests first establish that
 * the three-tap convolution equals multiplying the frame by the window, then hold it to the exact
 * scalar float steps.
 */
#include "marlith/dsp/fft/Windows.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <complex>
#include <limits>
#include <numbers>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "ploven/common/utils/Exceptions.h"

using marlith::dsp::fft::Windows;
using marlith::math::Cmplx;
using ploven::common::utils::ArithmeticError;
using ploven::common::utils::OutOfRange;

namespace {

// The period is n, not n - 1: index n would be the next zero, so the window joins its own
// repetition without doubling that point.
double hann(int i, int n) { return 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / n); }

std::vector<float> hannWindow(int n) {
  std::vector<float> w(static_cast<std::size_t>(n));
  Windows::fillHannWindow(w);
  return w;
}

// Spectrum of a real frame in the transform's convention, (2/N) Σ x[j] e^(+2πijk/N), by the sum.
std::vector<std::complex<double>> dft(const std::vector<double>& x) {
  const std::size_t N = x.size();
  std::vector<std::complex<double>> X(N / 2 + 1);
  for (std::size_t k = 0; k < X.size(); k++) {
    for (std::size_t j = 0; j < N; j++) {
      X[k] += x[j] * std::polar(1.0, 2.0 * std::numbers::pi * static_cast<double>((j * k) % N) / N);
    }
    X[k] *= 2.0 / static_cast<double>(N);
  }
  return X;
}

}  // namespace

TEST(Windows, PeriodicHann) {
  // A symmetric window of four would end in 0, while the periodic one ends in 0.5.
  EXPECT_EQ(hannWindow(4), (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f}));
  const std::vector<float> w8 = hannWindow(8);
  EXPECT_EQ(w8[0], 0.0f);
  EXPECT_EQ(w8[4], 1.0f);
  for (int n : {1, 7, 1000, 4096}) {
    const std::vector<float> w = hannWindow(n);
    for (int i = 0; i < n; i++) {
      EXPECT_NEAR(w[static_cast<std::size_t>(i)], hann(i, n), 6e-8) << n << " " << i;
    }
    // For n = 1 the only value is the zero at index 0.
    if (n > 1) {
      EXPECT_GT(w.back(), 0.0f);
    }
  }
}

TEST(Windows, FillWindowTouchesOnlyTheFirstN) {
  std::vector<float> w(6, 9.0f);
  Windows::fillHannWindow(w, 4);
  EXPECT_EQ(w, (std::vector<float>{0.0f, 0.5f, 1.0f, 0.5f, 9.0f, 9.0f}));
  // Zero and negative counts write nothing and do not throw.
  Windows::fillHannWindow(w, 0);
  Windows::fillHannWindow(w, -3);
  EXPECT_EQ(w[4], 9.0f);
  // Index 4 lies inside the refused range of 7, so its old value shows that the check comes before
  // the filling.
  EXPECT_THROW(Windows::fillHannWindow(w, 7), OutOfRange);
  EXPECT_EQ(w[4], 9.0f);
}

TEST(Windows, ShrunkWindow) {
  const float r2 = static_cast<float>(std::sqrt(2.0));
  const float r3 = static_cast<float>(std::sqrt(3.0));
  struct Case {
    int length;
    float shrink;
    bool scale;
    std::vector<float> expected;
  };
  // Length 8 shrunk by 2 leaves m = 4 values starting at offset (8 - 4) / 2 = 2. The factor √2
  // keeps the sum of squares: 1.5 for four Hann values, doubled, is the 3 of the full eight.
  const Case cases[] = {
      {8, 2.0f, true, {0, 0, 0, 0.5f * r2, 1.0f * r2, 0.5f * r2, 0, 0}},
      {8, 2.0f, false, {0, 0, 0, 0.5f, 1.0f, 0.5f, 0, 0}},
      // m = (int)(3.3333333 + 0.5) = 3 centred at offset 3.
      {10, 3.0f, false, {0, 0, 0, 0, 0.75f, 0.75f, 0, 0, 0, 0}},
      {10, 3.0f, true, {0, 0, 0, 0, 0.75f * r3, 0.75f * r3, 0, 0, 0, 0}},
      {4, 1.0f, true, {0.0f, 0.5f, 1.0f, 0.5f}},
      {4, 1.0f, false, {0.0f, 0.5f, 1.0f, 0.5f}},
  };
  for (const Case& c : cases) {
    // The fill with 7 shows that the zeros around the shorter window are written, not assumed to
    // be there.
    std::vector<float> w(static_cast<std::size_t>(c.length), 7.0f);
    Windows::fillShrunkWindow(w, Windows::HANN_COEFFS, c.shrink, c.scale);
    ASSERT_EQ(w.size(), c.expected.size());
    for (std::size_t i = 0; i < w.size(); i++) {
      EXPECT_NEAR(w[i], c.expected[i], 1e-7f) << c.length << " " << c.shrink << " " << c.scale << " i=" << i;
    }
  }
  std::vector<float> w(8, 7.0f);
  EXPECT_THROW(Windows::fillShrunkWindow(w, Windows::HANN_COEFFS, 0.5f, true), OutOfRange);
  EXPECT_EQ(w, std::vector<float>(8, 7.0f));
}

TEST(Windows, ShrinkDecimatesCentresAndScales) {
  const float r2 = static_cast<float>(std::sqrt(2.0));
  std::vector<float> w = {1, 2, 3, 4, 5, 6, 7, 8};
  // Sources 0, 2, 4, 6 land on slots 2 to 5 of the same array. Slot 2 is written first but is
  // still needed as the second source, so a plain ascending loop in place would lose the value 3.
  Windows::shrink(w, 2.0f, true);
  EXPECT_EQ(w, (std::vector<float>{0, 0, 1 * r2, 3 * r2, 5 * r2, 7 * r2, 0, 0}));

  // Sources (int)(3i + 0.5) = 0, 3, 6 at offset 3.
  const float r3 = static_cast<float>(std::sqrt(3.0));
  std::vector<float> v = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  Windows::shrink(v, 3.0f, true);
  EXPECT_EQ(v, (std::vector<float>{0, 0, 0, 1 * r3, 4 * r3, 7 * r3, 0, 0, 0, 0}));

  std::vector<float> same = {1, 2, 3};
  Windows::shrink(same, 1.0f, true);
  // A factor of 1 has offset 0 and scale √1, so the values must stay exactly equal.
  EXPECT_EQ(same, (std::vector<float>{1, 2, 3}));
  EXPECT_THROW(Windows::shrink(same, 0.5f, true), OutOfRange);
  EXPECT_EQ(same, (std::vector<float>{1, 2, 3}));
}

TEST(Windows, InverseWindowOfHannAtFourFoldOverlap) {
  const std::vector<float> w = hannWindow(1024);
  std::vector<float> out(256, -1.0f);
  EXPECT_TRUE(Windows::fillInverseWindow(w, w, out, 1024, 256));
  for (float v : out) {
    // Each output phase adds the squared window at four points 256 apart. For Hann these sum to 4
    // · 3/8 = 1.5 at every phase, and the gain is the reciprocal.
    EXPECT_NEAR(v, 1.0 / 1.5, 1e-6);
  }
}

TEST(Windows, InverseWindowWithoutOverlapZeroesWeakPhases) {
  const std::vector<float> w = hannWindow(1024);
  std::vector<float> out(1024, -1.0f);
  // With the hop equal to the length a phase has a single product, and the product near the
  // window's ends is too small to invert. The false result reports that at least one phase was set
  // to zero.
  EXPECT_FALSE(Windows::fillInverseWindow(w, w, out, 1024, 1024));
  int zeros = 0;
  for (std::size_t i = 0; i < out.size(); i++) {
    // Computed in float like the expected gain, so the comparison below can be exact.
    const float weight = w[i] * w[i];
    if (weight > 0.05f) {
      EXPECT_EQ(out[i], 1.0f / weight) << i;
    } else {
      EXPECT_EQ(out[i], 0.0f) << i;
      zeros++;
    }
  }
  EXPECT_GT(zeros, 0);
  EXPECT_LT(zeros, 1024);
}

// The threshold is the float 0.05f, which lies above 0.05: a sum of exactly 0.05f is too small.
TEST(Windows, InverseWindowThresholdIsTheFloat) {
  const std::vector<float> a = {0.05f, 0.5f, 1.0f, std::numeric_limits<float>::quiet_NaN()};
  const std::vector<float> s = {1.0f, 0.1f, std::nextafter(0.05f, 1.0f), 1.0f};
  std::vector<float> out(4, -1.0f);
  EXPECT_FALSE(Windows::fillInverseWindow(a, s, out, 4, 4));
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);  // 0.5f · 0.1f rounds to 0.05f
  EXPECT_EQ(out[2], 1.0f / std::nextafter(0.05f, 1.0f));
  // NaN compares false with everything, so it reaches the zero branch only if the test asks
  // whether the sum is greater than the threshold.
  EXPECT_EQ(out[3], 0.0f);

  const std::vector<float> ones(4, 1.0f);
  std::vector<float> o2(2);
  // Two overlapping ones add up to 2 per phase, hence the gain 0.5.
  EXPECT_TRUE(Windows::fillInverseWindow(ones, ones, o2, 4, 2));
  EXPECT_EQ(o2, (std::vector<float>{0.5f, 0.5f}));
}

TEST(Windows, InverseWindowErrors) {
  const std::vector<float> w(8, 1.0f);
  std::vector<float> out(4, -1.0f);
  // A hop of zero is reported as an arithmetic error. The two calls after it exceed the 8 window
  // values and the 4 output slots.
  EXPECT_THROW(Windows::fillInverseWindow(w, w, out, 8, 0), ArithmeticError);
  EXPECT_THROW(Windows::fillInverseWindow(w, w, out, 16, 4), OutOfRange);
  EXPECT_THROW(Windows::fillInverseWindow(w, w, out, 8, 8), OutOfRange);
  EXPECT_EQ(out, std::vector<float>(4, -1.0f));
}

// Against the spectrum of the frame multiplied by the periodic Hann window, every bin
// including both edges.
TEST(Windows, ConvolveHannIsTheSpectrumOfTheWindowedFrame) {
  for (int N : {4, 16, 64}) {
    std::vector<double> x(static_cast<std::size_t>(N)), windowed(x.size());
    for (int j = 0; j < N; j++) {
      // The quadratic phase spreads the signal over many bins, so neighbours on both sides
      // contribute to the result.
      x[static_cast<std::size_t>(j)] = std::sin(0.7 * j * j + 0.3 * j) * 0.8;
      windowed[static_cast<std::size_t>(j)] = x[static_cast<std::size_t>(j)] * hann(j, N);
    }
    const auto plain = dft(x);
    const auto expected = dft(windowed);
    std::vector<Cmplx> X(plain.size());
    for (std::size_t k = 0; k < X.size(); k++) {
      X[k] = Cmplx(static_cast<float>(plain[k].real()), static_cast<float>(plain[k].imag()));
    }
    Windows::convolveHann(X);
    for (std::size_t k = 0; k < X.size(); k++) {
      EXPECT_NEAR(X[k].re, expected[k].real(), 1e-6) << N << " " << k;
      EXPECT_NEAR(X[k].im, expected[k].imag(), 1e-6) << N << " " << k;
    }
  }
}

TEST(Windows, ConvolveHannUsesTheOldValues) {
  std::vector<Cmplx> X = {Cmplx(4.0f, 3.0f), Cmplx(0.0f, 0.0f), Cmplx(0.0f, 0.0f)};
  Windows::convolveHann(X);
  EXPECT_EQ(X[0], Cmplx(2.0f, 3.0f));
  // Bin 1 takes -1/4 of the old X[0], (4, 3). Reading the already updated real part 2 would give
  // -0.5 instead of -1.
  EXPECT_EQ(X[1], Cmplx(-1.0f, -0.75f));
  EXPECT_EQ(X[2], Cmplx(0.0f, 0.0f));

  std::vector<Cmplx> two = {Cmplx(2.0f, 5.0f), Cmplx(6.0f, 7.0f)};
  Windows::convolveHann(two);
  // With two bins each edge is the other's only neighbour: 0.5 · 2 - 0.5 · 6 = -2, then 0.5 · 6 -
  // 0.5 · 2 = 2 from the old values. The imaginary parts of the edges stay as they are.
  EXPECT_EQ(two[0], Cmplx(-2.0f, 5.0f));
  EXPECT_EQ(two[1], Cmplx(2.0f, 7.0f));

  std::vector<Cmplx> one(1);
  // An edge bin needs a neighbour, so fewer than two bins are refused.
  EXPECT_THROW(Windows::convolveHann(one), OutOfRange);
  std::vector<Cmplx> none;
  EXPECT_THROW(Windows::convolveHann(none), OutOfRange);
}

// Every bit against the three-tap formula on the old values, at lengths that leave every
// remainder after the bins taken two at a time.
TEST(Windows, ConvolveHannKeepsTheScalarStepsAtEveryLength) {
  uint32_t seed = 7;
  // The seed is captured by reference and runs on from size to size, so each length gets different
  // data.
  auto next = [&] {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<float>(static_cast<int32_t>(seed)) * 0x1p-31f;
  };
  for (int size : {2, 3, 4, 5, 6, 7, 8, 9, 33, 513, 1025}) {
    std::vector<Cmplx> X(static_cast<std::size_t>(size));
    for (Cmplx& c : X) c = Cmplx(next(), next());
    std::vector<Cmplx> expected = X;
    const std::size_t last = X.size() - 1;
    // At an edge the missing neighbour is the conjugate of the existing one. The two quarters add
    // up to a half in the real part and cancel in the imaginary part, which keeps its copied
    // value.
    expected[0].re = 0.5f * X[0].re - 0.5f * X[1].re;
    for (std::size_t k = 1; k < last; k++) {
      // The neighbours are added before the multiplication. Scaling each one separately, or
      // reading from expected, could change the bits compared below.
      expected[k].re = 0.5f * X[k].re - 0.25f * (X[k - 1].re + X[k + 1].re);
      expected[k].im = 0.5f * X[k].im - 0.25f * (X[k - 1].im + X[k + 1].im);
    }
    expected[last].re = 0.5f * X[last].re - 0.5f * X[last - 1].re;
    Windows::convolveHann(X);
    EXPECT_EQ(std::memcmp(X.data(), expected.data(), X.size() * sizeof(Cmplx)), 0) << size;
  }
}
