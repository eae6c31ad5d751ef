#include "vrex/fourier/edge/TransientShift.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace {

using marlith::math::Cmplx;
using marlith::structs::BitSet;
using vrex::fourier::edge::TransientShift;

constexpr double kPi = 3.14159265358979323846;

// A naive DFT in the engines' normalised form: X[k] = (2/N) Σ x[j] e^(+2πijk/N), then conjugated
// and the even bins negated, which references every phase to the frame centre.
std::vector<Cmplx> normalizedSpectrum(const std::vector<double>& x) {
  const std::size_t n = x.size();
  std::vector<Cmplx> y(n / 2 + 1);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    double re = 0.0;
    double im = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double a = 2.0 * kPi * static_cast<double>(j * k) / static_cast<double>(n);
      re += x[j] * std::cos(a);
      im += x[j] * std::sin(a);
    }
    const double s = (k % 2 == 0 ? -2.0 : 2.0) / static_cast<double>(n);
    y[k] = Cmplx(static_cast<float>(s * re), static_cast<float>(-s * im));
  }
  return y;
}

// The naive inverse of normalizedSpectrum.
std::vector<double> frameOf(const std::vector<Cmplx>& y, std::size_t n) {
  std::vector<double> x(n, 0.0);
  for (std::size_t k = 0; k <= n / 2; ++k) {
    const double s = k % 2 == 0 ? -1.0 : 1.0;
    const double re = s * static_cast<double>(y[k].re);
    const double im = -s * static_cast<double>(y[k].im);
    const double weight = (k == 0 || k == n / 2) ? 0.5 : 1.0;
    for (std::size_t j = 0; j < n; ++j) {
      const double a = 2.0 * kPi * static_cast<double>(j * k) / static_cast<double>(n);
      x[j] += weight * (re * std::cos(a) + im * std::sin(a));
    }
  }
  return x;
}

std::vector<double> hann(std::size_t n) {
  std::vector<double> w(n);
  for (std::size_t j = 0; j < n; ++j) {
    w[j] = 0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(j) / static_cast<double>(n));
  }
  return w;
}

BitSet allBins(int n) {
  BitSet bins(n / 2 + 1);
  bins.setRange(0, n / 2 + 1);
  return bins;
}

// A noise burst's envelope dips below a fifth of its peak again and again inside the burst: the
// walk back stops at the first dip unless it waits for a quiet run, and then it reaches the
// burst's start.
TEST(TransientShift, AQuietRunCarriesTheOnsetPastTheDipsOfANoiseBurst) {
  constexpr int n = 1024;
  TransientShift shift(n, 2.0);
  const std::vector<double> w = hann(n);
  uint32_t state = 12345u;
  auto noise = [&state] {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  };
  int stoppedInside = 0;
  for (int at : {200, 400, 530, 700}) {
    SCOPED_TRACE(at);
    std::vector<double> burst(n, 0.0);
    for (int j = at; j < n; ++j) {
      burst[static_cast<std::size_t>(j)] = w[static_cast<std::size_t>(j)] * std::exp(-(j - at) / 150.0) * noise();
    }
    const std::vector<Cmplx> y = normalizedSpectrum(burst);
    EXPECT_NEAR(shift.onsetOffset(y, allBins(n), n / 128), at - n / 2, 3.0);
    // One quiet sample ends the walk: mostly inside the burst, after its start.
    stoppedInside += shift.onsetOffset(y, allBins(n), 1) > at - n / 2 + 3.0 ? 1 : 0;
  }
  EXPECT_GE(stoppedInside, 2);
}

// The onset of a windowed click, and of a windowed burst whose energy comes long after its onset
// (a kick: a fast attack, then a slow swell), is where the event starts, wherever it sits in the
// frame; the energy centroid of the burst would be far later.
TEST(TransientShift, OnsetOffsetIsWhereTheEventStarts) {
  constexpr int n = 512;
  TransientShift shift(n, 2.0);
  const std::vector<double> w = hann(n);
  for (int at : {96, 180, 256, 301, 420}) {
    SCOPED_TRACE(at);
    std::vector<double> click(n, 0.0);
    click[static_cast<std::size_t>(at)] = w[static_cast<std::size_t>(at)];
    EXPECT_NEAR(shift.onsetOffset(normalizedSpectrum(click), allBins(n)), at - n / 2, 2.0);

    std::vector<double> burst(n, 0.0);
    for (int j = at; j < n; ++j) {
      const double t = j - at;
      const double envelope = (0.3 + 0.7 * (1.0 - std::exp(-t / 60.0))) * std::exp(-t / 400.0);
      burst[static_cast<std::size_t>(j)] = w[static_cast<std::size_t>(j)] * envelope * std::sin(0.9 * t);
    }
    EXPECT_NEAR(shift.onsetOffset(normalizedSpectrum(burst), allBins(n)), at - n / 2, 4.0);
  }
  std::vector<double> silence(n, 0.0);
  EXPECT_EQ(0.0, shift.onsetOffset(normalizedSpectrum(silence), allBins(n)));
}

// Only the given bins count: a click in the upper bins is found beside a louder tone that lies
// outside them.
TEST(TransientShift, OnsetOffsetReadsOnlyTheGivenBins) {
  constexpr int n = 512;
  TransientShift shift(n, 0.5);
  const std::vector<double> w = hann(n);
  std::vector<double> x(n, 0.0);
  for (int j = 0; j < n; ++j) {
    x[static_cast<std::size_t>(j)] = 4.0 * w[static_cast<std::size_t>(j)] * std::cos(2.0 * kPi * 8.0 * j / n);
  }
  x[340] += w[340];
  BitSet upper(n / 2 + 1);
  upper.setRange(64, n / 2 + 1);
  EXPECT_NEAR(shift.onsetOffset(normalizedSpectrum(x), upper), 340 - n / 2, 2.0);
}

// The phasors move the frame's content by the shift, the sign of a delay: a click at u + d
// after the move.
TEST(TransientShift, PhasorsMoveTheFrameByTheShift) {
  constexpr int n = 256;
  TransientShift shift(n, 1.0);
  for (auto [at, move] : {std::pair{128, 40.0}, std::pair{200, -64.0}, std::pair{60, 17.0}}) {
    std::vector<double> click(n, 0.0);
    click[static_cast<std::size_t>(at)] = 1.0;
    std::vector<Cmplx> y = normalizedSpectrum(click);
    for (int k = 0; k <= n / 2; ++k) {
      y[static_cast<std::size_t>(k)].mul(shift.phasor(k, move));
    }
    const std::vector<double> moved = frameOf(y, n);
    std::size_t peak = 0;
    for (std::size_t j = 0; j < moved.size(); ++j) {
      if (std::fabs(moved[j]) > std::fabs(moved[peak])) {
        peak = j;
      }
    }
    EXPECT_EQ(static_cast<std::size_t>(at + static_cast<int>(move)), peak) << at << " " << move;
    EXPECT_NEAR(1.0, moved[peak], 0.02);
  }
  const Cmplx none = shift.phasor(100, 0.0);
  EXPECT_EQ(1.0f, none.re);
  EXPECT_EQ(0.0f, none.im);
}

// The move is (ratio − 1) × offset, clamped so that the onset stays within three eighths of a
// frame of the centre and the move within a quarter frame.
TEST(TransientShift, ShiftIsRatioMinusOneTimesTheOffsetClamped) {
  constexpr int n = 1024;
  EXPECT_DOUBLE_EQ(100.0, TransientShift(n, 2.0).shiftFor(100.0));
  EXPECT_DOUBLE_EQ(-150.0, TransientShift(n, 0.25).shiftFor(200.0));
  EXPECT_DOUBLE_EQ(0.0, TransientShift(n, 3.0).shiftFor(0.0));
  EXPECT_DOUBLE_EQ(0.375 * n - 300.0, TransientShift(n, 2.0).shiftFor(300.0));
  EXPECT_DOUBLE_EQ(-0.25 * n, TransientShift(n, 4.0).shiftFor(-100.0));
  EXPECT_DOUBLE_EQ(-0.25 * n, TransientShift(n, 0.25).shiftFor(480.0));
}

// A frame whose input centre lies `lag` samples after the time its output centre stands for puts
// the onset at ratio × (offset + lag); the clamps hold for the lagged target as well.
TEST(TransientShift, LagOfTheFrameMovesTheStretchedOnsetByRatioTimesTheLag) {
  constexpr int n = 1024;
  const TransientShift shift(n, 3.0);
  EXPECT_DOUBLE_EQ(3.0 * (100.0 - 0.5) - 100.0, shift.shiftFor(100.0, -0.5));
  EXPECT_DOUBLE_EQ(3.0 * 0.25, shift.shiftFor(0.0, 0.25));
  EXPECT_TRUE(shift.reachesStretchedTime(100.0, -0.5));
  // Three eighths of the frame is 384: at ratio 2 the lag takes a target of 382 past it.
  const TransientShift twice(n, 2.0);
  EXPECT_TRUE(twice.reachesStretchedTime(191.0, 0.0));
  EXPECT_FALSE(twice.reachesStretchedTime(191.0, 1.5));
  EXPECT_DOUBLE_EQ(0.375 * n - 191.0, twice.shiftFor(191.0, 1.5));
  // No lag is the plain move.
  EXPECT_EQ(shift.shiftFor(-40.0), shift.shiftFor(-40.0, 0.0));
}

}  // namespace
