#include "vrex/fourier/noise/NoiseEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <limits>
#include <numbers>
#include <numeric>
#include <vector>

#include "marlith/math/LcgRandom.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;
using vrex::fourier::noise::NoiseEngine;

namespace {

// Keeps signed bin arithmetic apart from container indexing. A negative index turns into a huge
// one, so callers must pass values of 0 or more.
std::size_t at(int i) { return static_cast<std::size_t>(i); }

// Bin indices by decreasing power; equal powers keep ascending bin order.
std::vector<int> rankOrder(const std::vector<float>& power) {
  std::vector<int> order(power.size());
  std::iota(order.begin(), order.end(), 0);
  // The stable sort over ascending indices is what keeps ties in bin order: powers {1, 3, 3} give
  // {1, 2, 0}. The rank tests depend on this, because most of their bins share one power.
  std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return power[at(a)] > power[at(b)]; });
  return order;
}

// Returns a copy because the next analysis rewrites the engine's result array. A test that kept
// the view would compare a frame with itself.
std::vector<float> analyze(NoiseEngine& engine, const std::vector<float>& power) {
  engine.analyze(power, rankOrder(power));
  const auto nz = engine.getNoiseness();
  return {nz.begin(), nz.end()};
}

// Compares bytes rather than values, so 0.0 and -0.0 count as different and rounding differences
// in the last bit are caught.
bool sameBits(std::span<const float> a, std::span<const float> b) {
  return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

// Power of bins 0 … frame/2 of a Hann-windowed frame, by a direct DFT in double.
std::vector<float> powerSpectrum(const std::vector<double>& x) {
  const int size = static_cast<int>(x.size());
  std::vector<float> power(at(size / 2 + 1));
  for (int k = 0; k <= size / 2; ++k) {
    double re = 0.0;
    double im = 0.0;
    for (int j = 0; j < size; ++j) {
      // Dividing by size, not size - 1, gives the periodic Hann window. A sinusoid with a whole
      // number of cycles per frame then spreads into its own bin and the two beside it, apart from
      // rounding.
      const double w = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * j / size);
      const double a = 2.0 * std::numbers::pi * static_cast<double>(k) * j / size;
      re += w * x[at(j)] * std::cos(a);
      im += w * x[at(j)] * std::sin(a);
    }
    // The sum of squares drops the phase, so the sign chosen for the sine term does not matter.
    power[at(k)] = static_cast<float>(re * re + im * im);
  }
  return power;
}

// Box-Muller transform: two uniform draws give one normal value. Taking 1 - draw turns a draw of 0
// into 1, which keeps zero out of the logarithm. The draws sit in separate statements so that
// their order, and with it the test signal, is fixed.
double gaussian(marlith::math::LcgRandom& random) {
  const double u = 1.0 - random.nextDouble();
  const double v = random.nextDouble();
  return std::sqrt(-2.0 * std::log(u)) * std::cos(2.0 * std::numbers::pi * v);
}

// A plain model of the analysis, band by band with explicit rank lists; shares no code with
// the engine but must agree with it bit for bit.
struct Model {
  int n;
  float peakFactor = 10.0f;
  float medianRank = 0.5f;
  float contrast = 2.0f;
  std::vector<long long> edges;

  Model(int bins, double sampleRate) : n(bins) {
    // Edge j lies near ((j + 1) * q / 17)², so the layout scales with the bin count and shrinks as
    // the rate rises. With 1025 bins at 44.1 kHz q is 32, and edge 2 is (96 / 17)² = 31.9, rounded
    // to 32.
    const double q = std::sqrt((bins - 1) * 44100.0 / sampleRate);
    auto square = [](double v) { return static_cast<long long>(v * v + 0.5); };
    edges.push_back(std::max(5LL, square(q / 17.0)));
    // Counts the edges at or past the bin count that are still to be added. There are three in
    // total, so a first edge that is already past the end leaves two.
    int left = edges[0] < n ? 3 : 2;
    for (std::size_t j = 1; left > 0; ++j) {
      long long e = std::max(square(static_cast<double>(j + 1) * q / 17.0), edges[j - 1] + 5);
      // Keeps the three intervals of a band from spanning more than n bins. With 1025 bins at 2000
      // Hz the fourth edge would be 1250, but the first edge is 78, so it becomes 78 + 1025 =
      // 1103.
      if (j >= 3) e = std::min(e, edges[j - 3] + n);
      edges.push_back(e);
      if (e >= n) --left;
    }
  }

  // Band b runs from edge b - 1 to edge b + 2, with 0 standing in for the edge before the first.
  // Neighbouring bands therefore overlap, and the last ones may end past the spectrum.
  int bands() const { return static_cast<int>(edges.size()) - 2; }
  int start(int b) const { return b == 0 ? 0 : static_cast<int>(edges[at(b - 1)]); }
  int end(int b) const { return static_cast<int>(edges[at(b + 2)]); }

  float window(int b, int i) const {
    const int length = end(b) - start(b);
    // The outer half of the first and last band is flat because no further band overlaps there to
    // make up for a falling window. When there is a single band, the first rule applies to it.
    if (b == 0 && i < length / 2) return 1.0f;
    if (b != 0 && b == bands() - 1 && i >= length / 2) return 1.0f;
    // The grouping of this product is part of the bit-for-bit comparison; rearranging it could
    // change the last bit.
    return static_cast<float>(0.5 - 0.5 * std::cos((i * (2.0 * std::numbers::pi)) / length));
  }

  // Each band ranks its bins, turns rank into a tonal weight and adds that weight, scaled by the
  // window, to the bin. Dividing by the summed windows then gives a weighted mean over the bands
  // that cover the bin. Entries of order that fall inside a band must be below n, because they
  // index power directly.
  std::vector<float> noiseness(const std::vector<float>& power, const std::vector<int>& order) const {
    std::vector<float> tonality(at(n), 0.0f);
    for (int b = 0; b < bands(); ++b) {
      const int s = start(b);
      const int w = end(b) - s;
      if (w <= 0) continue;
      std::vector<int> ranked;
      for (int k : order) {
        if (k >= s && k < end(b)) ranked.push_back(k);
      }
      // Ranks without a bin read as 0. The last band of 65 bins at 44.1 kHz, [60, 75), has 5 bins,
      // so its median rank 7 gives a threshold of 0, which all ranks reach, and p becomes 7.
      auto level = [&](int r) { return r < static_cast<int>(ranked.size()) ? power[at(ranked[at(r)])] : 0.0f; };
      const float threshold = level(static_cast<int>(static_cast<float>(w) * medianRank)) * peakFactor;
      int p = 0;
      // Starts at rank 1, so a lone peak leaves p at 0. Levels fall with rank, so p ends as the
      // last rank in the louder half that reaches the threshold.
      for (int r = 1; r <= w / 2; ++r) {
        if (level(r) >= threshold) p = r;
      }
      const float t = static_cast<float>(p) / static_cast<float>(w);
      for (int r = 0; r < std::min(w, static_cast<int>(ranked.size())); ++r) {
        const float x = static_cast<float>(r) / static_cast<float>(w - 1);
        // Two straight lines meet at weight 0.5: from 1 at x = 0 down to x = t, then on to 0 at x
        // = 1. With t = 0 even the loudest bin takes the second line and gets 0.5. With w = 15 and
        // p = 1, rank 0 gets 1 and rank 1 about 0.497. The t == 1 test keeps 1 - t from becoming a
        // zero divisor.
        const float g = (t > x || t == 1.0f) ? 1.0f - (x * 0.5f) / t : 1.0f - (((x - t) * 0.5f) / (1.0f - t) + 0.5f);
        const int k = ranked[at(r)];
        tonality[at(k)] += g * window(b, k - s);
      }
    }
    std::vector<float> result(at(n));
    for (int k = 0; k < n; ++k) {
      float sum = 0.0f;
      for (int b = 0; b < bands(); ++b) {
        if (start(b) <= k && k < end(b)) sum += window(b, k - start(b));
      }
      const float v = tonality[at(k)] * (1.0f / sum);
      // A weight of 0.5 maps to 0.5 whatever the contrast. At contrast 2 this is 1.5 - 2v, so
      // weights up to 0.25 clamp to 1 and weights from 0.75 up clamp to 0.
      const float y = ((contrast - 1.0f) / 2.0f + 1.0f) - v * contrast;
      result[at(k)] = std::clamp(y, 0.0f, 1.0f);
    }
    return result;
  }
};

// Exponentially distributed powers (a noise spectrum) with a few strong peaks, quantised so
// that equal powers occur, and some empty bins.
std::vector<float> randomFrame(marlith::math::LcgRandom& random, int n) {
  std::vector<float> power(at(n));
  for (float& p : power) {
    const float u = random.nextFloat();
    // Rounding to quarter steps creates the ties and turns values below 0.125 into empty bins. An
    // empty bin picked as a peak stays 0, since the boost is a multiplication.
    p = std::round(-std::log(1.0f - u) * 4.0f) / 4.0f;
    if (random.nextFloat() < 0.03f) p *= 200.0f;
  }
  return power;
}

}  // namespace

TEST(NoiseEngineTest, BandEdgesFollowTheSquareLaw) {
  struct Case {
    int bins;
    double rate;
    std::vector<int> edges;
  };
  // With 65 bins the square law would put the 15th edge near 50, so the minimum gap of 5 decides
  // all of these edges.
  std::vector<int> steps;
  for (int e = 5; e <= 75; e += 5) steps.push_back(e);
  const Case cases[] = {
      {1025, 44100.0, {5, 14, 32, 57, 89, 128, 174, 227, 287, 354, 429, 510, 599, 694, 797, 907, 1024, 1148, 1279, 1417}},
      {2049, 44100.0, {7, 28, 64, 113, 177, 255, 347, 454, 574, 709, 857, 1020, 1198, 1389, 1594, 1814, 2048, 2296, 2558, 2835}},
      {65, 44100.0, steps},
  };
  for (const Case& c : cases) {
    NoiseEngine engine(c.bins, c.rate);
    const auto edges = engine.getEdges();
    EXPECT_EQ(std::vector<int>(edges.begin(), edges.end()), c.edges) << c.bins;
    EXPECT_EQ(engine.getBandCount(), static_cast<int>(c.edges.size()) - 2);
  }
  NoiseEngine highRate(1025, 96000.0);
  const auto edges = highRate.getEdges();
  ASSERT_EQ(edges.size(), 28u);
  // 1017 is the last edge inside the spectrum; the three after it lie past bin 1024.
  EXPECT_EQ(std::vector<int>(edges.end() - 4, edges.end()), (std::vector<int>{1017, 1100, 1187, 1276}));
  EXPECT_EQ(highRate.getBandCount(), 26);
  EXPECT_EQ(highRate.bandStart(0), 0);
  EXPECT_EQ(highRate.bandStart(3), edges[2]);
  EXPECT_EQ(highRate.bandEnd(3), edges[5]);
}

TEST(NoiseEngineTest, LayoutDependsOnTheRateNotOnTheBinCount) {
  const struct {
    double rate;
    int bands;
  } rates[] = {{32000.0, 15}, {44100.0, 18}, {48000.0, 18}, {88200.0, 25}, {96000.0, 26}, {176400.0, 35}, {192000.0, 36}};
  for (const auto& r : rates) {
    // 65 bins would not fit here: the minimum gap stretches that layout, which has 13 bands at
    // 44.1 kHz instead of 18.
    for (int bins : {513, 1025, 2049, 4097, 8193}) {
      SCOPED_TRACE(::testing::Message() << r.rate << " Hz, " << bins << " bins");
      NoiseEngine engine(bins, r.rate);
      EXPECT_EQ(engine.getBandCount(), r.bands);
      const auto edges = engine.getEdges();
      EXPECT_EQ(std::count_if(edges.begin(), edges.end(), [&](int e) { return e >= bins; }), 3);
      for (std::size_t j = 1; j < edges.size(); ++j) EXPECT_GE(edges[j] - edges[j - 1], 5);
      // Every bin is covered by some window weight, and no bin gets more than full weight
      // from the outermost bands.
      const auto norm = engine.getNorm();
      for (float v : norm) ASSERT_TRUE(std::isfinite(v) && v > 0.0f);
      EXPECT_LE(norm[0], 1.0f);
      EXPECT_LE(norm[at(bins - 1)], 1.0f);
    }
  }
}

TEST(NoiseEngineTest, OutermostBandsAreFlatTowardTheEdgesOfTheSpectrum) {
  NoiseEngine engine(1025, 44100.0);
  const int last = engine.getBandCount() - 1;
  for (int b : {0, 1, last / 2, last}) {
    const auto w = engine.getBandWindow(b);
    const int length = engine.bandEnd(b) - engine.bandStart(b);
    // The window covers the whole band even where it leaves the spectrum. The last band is [1024,
    // 1417), so it has 393 entries although bin 1024 is its sole bin.
    ASSERT_EQ(w.size(), at(length));
    for (int i = 0; i < length; ++i) {
      const double hann = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / length);
      const bool flat = (b == 0 && i < length / 2) || (b == last && i >= length / 2);
      EXPECT_NEAR(w[at(i)], flat ? 1.0 : hann, 1e-7) << "band " << b << " entry " << i;
    }
  }
  // Bins below the second band see only the flat half of the first band.
  for (int k = 0; k < engine.bandStart(1); ++k) EXPECT_EQ(engine.getNorm()[at(k)], 1.0f) << k;
  EXPECT_THROW(engine.getBandWindow(last + 1), OutOfRange);
  EXPECT_THROW(engine.bandStart(-1), OutOfRange);
}

// With 65 bins at 44.1 kHz bins 0 … 4 lie in the first band alone, [0, 15), where its window is
// flat: their noiseness is 1.5 − 2 × their rank weight. The median is rank 7, so the threshold
// is 10 × the floor of 1.
TEST(NoiseEngineTest, RankWeightsInASingleBand) {
  struct Case {
    const char* name;
    std::vector<float> loud;  // powers of bins 0, 1, … over a floor of 1
    std::vector<float> expected;  // noiseness of bins 0 … 4
  };
  // p = 0: weights fall from 0.5 at rank 0 to 0 at rank 14.
  std::vector<float> falling;
  // The loud bins come first and the floor ties keep bin order, so bin j has rank j. The
  // expression reduces to 0.5 + j / 14, from 0.5 for bin 0 to about 0.79 for bin 4.
  for (int j = 0; j < 5; ++j) falling.push_back(1.5f - 2.0f * (0.5f - 0.5f * static_cast<float>(j) / 14.0f));
  // p = 1, t = 1/15: the loudest bin is fully tonal, the next ranks fall from about 0.5.
  auto afterPeak = [](int j) {
    const float x = static_cast<float>(j) / 14.0f;
    const float t = 1.0f / 15.0f;
    return 1.5f - 2.0f * (0.5f - 0.5f * (x - t) / (1.0f - t));
  };
  // The loudest bin has weight 1, which gives 1.5 - 2 = -0.5 and clamps to 0.
  const std::vector<float> onePeak = {0.0f, afterPeak(1), afterPeak(2), afterPeak(3), afterPeak(4)};
  const Case cases[] = {
      {"only the loudest bin reaches the threshold", {100.0f}, falling},
      {"loudest two reach it", {100.0f, 100.0f}, onePeak},
      {"second bin exactly at the threshold", {100.0f, 10.0f}, onePeak},
      {"second bin just below the threshold", {100.0f, 9.99f}, falling},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> power(65, 1.0f);
    std::copy(c.loud.begin(), c.loud.end(), power.begin());
    NoiseEngine engine(65, 44100.0);
    const auto nz = analyze(engine, power);
    for (int j = 0; j < 5; ++j) EXPECT_NEAR(nz[at(j)], c.expected[at(j)], 2e-6f) << "bin " << j;
  }
}

TEST(NoiseEngineTest, AllZeroFrameTakesItsRanksFromTheCallersOrder) {
  NoiseEngine engine(65, 44100.0);
  const std::vector<float> zero(65, 0.0f);
  std::vector<int> ascending(65);
  std::iota(ascending.begin(), ascending.end(), 0);
  std::vector<int> descending(ascending.rbegin(), ascending.rend());

  // Threshold 0: every band has p = w / 2, so in the first band t = 7/15.
  engine.analyze(zero, ascending);
  const std::vector<float> first(engine.getNoiseness().begin(), engine.getNoiseness().end());
  const float t = 7.0f / 15.0f;
  for (int j = 0; j < 5; ++j) {
    const float x = static_cast<float>(j) / 14.0f;
    // This equals x / t - 0.5, which is negative for bins 0 to 3 and about 0.11 for bin 4, hence
    // the lower clamp.
    EXPECT_NEAR(first[at(j)], std::max(0.0f, 1.5f - 2.0f * (1.0f - 0.5f * x / t)), 2e-6f) << j;
  }
  EXPECT_EQ(first[0], 0.0f);

  // Reversed, bin 0 is the quietest rank of the band and reads as pure noise.
  engine.analyze(zero, descending);
  EXPECT_EQ(engine.getNoiseness()[0], 1.0f);
  EXPECT_FALSE(sameBits(first, engine.getNoiseness()));
}

TEST(NoiseEngineTest, WhiteNoiseReadsAsNoise) {
  marlith::math::LcgRandom random(0);
  std::vector<double> x(1024);
  for (double& v : x) v = gaussian(random);
  const std::vector<float> power = powerSpectrum(x);
  NoiseEngine engine(513, 44100.0);
  const auto nz = analyze(engine, power);
  const double mean = std::accumulate(nz.begin(), nz.end(), 0.0) / static_cast<double>(nz.size());
  EXPECT_GT(mean, 0.8);
  // At contrast 2, a value below 0.25 means a mean tonal weight above 0.625.
  const auto tonal = std::count_if(nz.begin(), nz.end(), [](float v) { return v < 0.25f; });
  // Chance peaks of the noise may read as tonal, but only a few.
  EXPECT_LE(tonal, 10) << "mean " << mean;
}

TEST(NoiseEngineTest, SinusoidPeaksReadAsTonalOverANoiseFloor) {
  marlith::math::LcgRandom random(0);
  const int peaks[] = {40, 130, 301};
  std::vector<double> x(1024);
  for (int j = 0; j < 1024; ++j) {
    x[at(j)] = 1e-3 * gaussian(random);
    for (int k : peaks) x[at(j)] += std::sin(2.0 * std::numbers::pi * k * j / 1024.0 + 0.3 * k);
  }
  const std::vector<float> power = powerSpectrum(x);
  NoiseEngine engine(513, 44100.0);
  const auto nz = analyze(engine, power);
  // The exact zero comes from the clamp. Leakage lifts the bins beside a peak over the threshold
  // too, so p is above 0 and the peak itself gets weight 1 rather than 0.5.
  for (int k : peaks) EXPECT_EQ(nz[at(k)], 0.0f) << k;
  // Far from the peaks the floor stays noisy.
  double floor = 0.0;
  int count = 0;
  for (int k = 0; k < 513; ++k) {
    const bool near = std::any_of(std::begin(peaks), std::end(peaks), [&](int p) { return std::abs(k - p) < 20; });
    if (!near) {
      floor += nz[at(k)];
      ++count;
    }
  }
  EXPECT_GT(floor / count, 0.8);
}

// A clean partial on a bin centre (a three-bin lobe over a floor far below) ranks its weaker
// lobe bin at the peak count, where the rank mapping reads it as half noise; keepTonalLobes
// gives the whole lobe the peak's tonality and leaves noise all but as it was.
TEST(NoiseEngineTest, KeepTonalLobesGivesAPartialsLobeItsPeaksTonality) {
  marlith::math::LcgRandom random(0);
  for (const double bin : {180.0, 77.0}) {
    SCOPED_TRACE(testing::Message() << "sine at bin " << bin);
    std::vector<double> x(1024);
    for (int j = 0; j < 1024; ++j) {
      x[at(j)] = 1e-7 * gaussian(random) + std::sin(2.0 * std::numbers::pi * bin * j / 1024.0);
    }
    const std::vector<float> power = powerSpectrum(x);
    NoiseEngine engine(513, 44100.0);
    const std::vector<float> before = analyze(engine, power);
    engine.keepTonalLobes(power);
    const auto after = engine.getNoiseness();
    float lobeBefore = 0.0f;
    for (int k = static_cast<int>(bin) - 2; k <= static_cast<int>(bin) + 2; ++k) {
      // Bins of the lobe: within 1.6 bins of the sine, where a Hann window keeps it above -20 dB.
      if (std::abs(k - bin) < 1.6) {
        lobeBefore = std::max(lobeBefore, before[at(k)]);
        EXPECT_EQ(after[at(k)], 0.0f) << k;
      }
    }
    EXPECT_GT(lobeBefore, 0.1f) << "the lobe read as partly noisy";
  }

  std::vector<double> noise(1024);
  for (double& v : noise) v = gaussian(random);
  const std::vector<float> power = powerSpectrum(noise);
  NoiseEngine engine(513, 44100.0);
  const std::vector<float> before = analyze(engine, power);
  engine.keepTonalLobes(power);
  const auto after = engine.getNoiseness();
  const double meanBefore = std::accumulate(before.begin(), before.end(), 0.0) / 513.0;
  const double meanAfter = std::accumulate(after.begin(), after.end(), 0.0) / 513.0;
  EXPECT_LT(meanBefore - meanAfter, 0.02);

  EXPECT_THROW(engine.keepTonalLobes(std::vector<float>(512, 1.0f)), InvalidArgument);
  EXPECT_TRUE(sameBits(engine.getNoiseness(), after));
}

TEST(NoiseEngineTest, AgreesWithAPlainModelBitForBit) {
  struct Case {
    int bins;
    double rate;
    float peakFactor, medianRank, contrast;
  };
  const Case cases[] = {
      {65, 44100.0, 10.0f, 0.5f, 2.0f},    {513, 48000.0, 10.0f, 0.5f, 2.0f},
      {1025, 96000.0, 10.0f, 0.5f, 2.0f},  {257, 32000.0, 10.0f, 0.5f, 2.0f},
      {1025, 44100.0, 3.0f, 0.25f, 1.5f},  {2049, 192000.0, 10.0f, 0.5f, 2.0f},
      // So low a rate that three intervals would span more than the spectrum.
      {1025, 2000.0, 10.0f, 0.5f, 2.0f},
      // So high a rate that the 5-bin floor gives more bands than a byte numbers.
      {2049, 2.0e7, 10.0f, 0.5f, 2.0f},
  };
  marlith::math::LcgRandom random(0);
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.bins << " bins at " << c.rate);
    NoiseEngine engine(c.bins, c.peakFactor, c.medianRank, c.rate, c.contrast);
    Model model(c.bins, c.rate);
    model.peakFactor = c.peakFactor;
    model.medianRank = c.medianRank;
    model.contrast = c.contrast;
    ASSERT_EQ(std::vector<long long>(engine.getEdges().begin(), engine.getEdges().end()), model.edges);
    if (c.rate > 1.0e6) {
      EXPECT_GT(engine.getBandCount(), 256);
    }
    for (int frame = 0; frame < 4; ++frame) {
      const std::vector<float> power = randomFrame(random, c.bins);
      const std::vector<int> order = rankOrder(power);
      engine.analyze(power, order);
      EXPECT_TRUE(sameBits(engine.getNoiseness(), model.noiseness(power, order))) << "frame " << frame;
    }
  }
}

TEST(NoiseEngineTest, FramesAreIndependentAndRepeatBitForBit) {
  marlith::math::LcgRandom random(0);
  const std::vector<float> a = randomFrame(random, 1025);
  const std::vector<float> b = randomFrame(random, 1025);
  NoiseEngine engine(1025, 44100.0);
  const std::vector<float> first = analyze(engine, a);
  // A different frame in between would expose state carried over from one analysis to the next.
  analyze(engine, b);
  EXPECT_TRUE(sameBits(analyze(engine, a), first));
  NoiseEngine other(1025, 44100.0);
  EXPECT_TRUE(sameBits(analyze(other, a), first));
  // The result is the engine's own array, rewritten in place.
  const float* data = engine.getNoiseness().data();
  analyze(engine, b);
  EXPECT_EQ(engine.getNoiseness().data(), data);
}

TEST(NoiseEngineTest, AnalyzeAllocatesNothing) {
  marlith::math::LcgRandom random(0);
  const std::vector<float> power = randomFrame(random, 2049);
  const std::vector<int> order = rankOrder(power);
  NoiseEngine engine(2049, 48000.0);
  // Created after the input and the engine, so that their allocations stay out of the count. The
  // loop calls the engine directly because the analyze helper allocates an order and a copy.
  testing_support::AllocationCounter counter;
  for (int i = 0; i < 3; ++i) engine.analyze(power, order);
  EXPECT_EQ(counter.count(), 0u);
}

TEST(NoiseEngineTest, BandLevelReadsTheCurrentBandByRank) {
  NoiseEngine engine(65, 44100.0);
  // Before the first analysis there is no ranked band, and the level reads 0.
  EXPECT_EQ(engine.bandLevelAtBandIndex(0), 0.0f);
  std::vector<float> power(65);
  for (int k = 0; k < 65; ++k) power[at(k)] = static_cast<float>(k % 7 + 1);
  analyze(engine, power);
  // The last band, [60, 75), holds bins 60 … 64 (powers 5, 6, 7, 1, 2); ranks 5 … 14 are empty.
  const float expected[] = {7.0f, 6.0f, 5.0f, 2.0f, 1.0f};
  for (int r = 0; r < 5; ++r) EXPECT_EQ(engine.bandLevelAtBandIndex(r), expected[r]) << r;
  for (int r = 5; r < 15; ++r) EXPECT_EQ(engine.bandLevelAtBandIndex(r), 0.0f) << r;
  EXPECT_THROW(engine.bandLevelAtBandIndex(-1), OutOfRange);
  // The limit is the bin count, 65, not the width of the current band, 15.
  EXPECT_THROW(engine.bandLevelAtBandIndex(65), OutOfRange);
}

TEST(NoiseEngineTest, OrderEntriesOutsideTheSpectrumAreIgnoredOrRejected) {
  std::vector<float> power(65, 1.0f);
  power[2] = 50.0f;
  std::vector<int> order = rankOrder(power);
  NoiseEngine engine(65, 44100.0);
  // A bin that the order leaves out gets no rank in any band: no tonality at all.
  std::replace(order.begin(), order.end(), 30, -4);
  std::replace(order.begin(), order.end(), 31, 1000);
  engine.analyze(power, order);
  // Without a rank the bin collects no weight, so 1.5 - 0 clamps to 1. Neither -4 nor 1000 falls
  // in a band, as the last edge is 75.
  EXPECT_EQ(engine.getNoiseness()[30], 1.0f);
  EXPECT_EQ(engine.getNoiseness()[31], 1.0f);
  // The top bands reach past the last bin; an index there has no bin to weight.
  std::replace(order.begin(), order.end(), 1000, 70);
  EXPECT_THROW(engine.analyze(power, order), OutOfRange);
}

TEST(NoiseEngineTest, RejectsBadFramesAndKeepsTheLastResult) {
  marlith::math::LcgRandom random(0);
  const std::vector<float> power = randomFrame(random, 513);
  NoiseEngine engine(513, 44100.0);
  const std::vector<float> before = analyze(engine, power);

  const std::vector<float> shortPower(power.begin(), power.end() - 1);
  EXPECT_THROW(engine.analyze(shortPower, rankOrder(power)), InvalidArgument);
  std::vector<float> longPower = power;
  longPower.push_back(1.0f);
  EXPECT_THROW(engine.analyze(longPower, rankOrder(longPower)), InvalidArgument);
  std::vector<int> shortOrder = rankOrder(power);
  shortOrder.pop_back();
  EXPECT_THROW(engine.analyze(power, shortOrder), OutOfRange);
  std::vector<int> repeated(513, 0);
  repeated.insert(repeated.end(), 600, 1);
  // An order longer than the spectrum is accepted, even when the first band, 16 bins wide, is
  // offered 1113 entries.
  EXPECT_NO_THROW(engine.analyze(power, repeated));
  // The repeated order has replaced the result, so the good frame is analysed again. The final
  // check then shows that a power array of the wrong size leaves that result as it was.
  engine.analyze(power, rankOrder(power));
  EXPECT_TRUE(sameBits(engine.getNoiseness(), before));

  EXPECT_THROW(engine.analyze(shortPower, rankOrder(power)), InvalidArgument);
  EXPECT_TRUE(sameBits(engine.getNoiseness(), before));
}

TEST(NoiseEngineTest, RejectsUnusableConfigurations) {
  EXPECT_THROW(NoiseEngine(-1, 44100.0), InvalidArgument);
  for (double rate : {0.0, -44100.0, std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(NoiseEngine(513, rate), InvalidArgument) << rate;
  }
  // A rate so low that the edges pass the int range.
  EXPECT_THROW(NoiseEngine(513, 1e-300), InvalidArgument);
  // A spectrum narrower than the first band cannot be analysed in the scratch arrays.
  NoiseEngine tiny(6, 44100.0);
  const std::vector<float> power(6, 1.0f);
  // Construction succeeds with 6 bins, but the first band is [0, 15), wider than the spectrum, so
  // the error appears at the first analysis.
  EXPECT_THROW(tiny.analyze(power, rankOrder(power)), OutOfRange);
}

// The lobe rule read directly, bin after bin, against the engine over noisy frames with strong
// peaks (equal neighbours, empty bins, peaks on the first and last bins) and a NaN power.
TEST(NoiseEngineTest, KeepTonalLobesFollowsTheRuleBinByBin) {
  auto reference = [](std::vector<float> nz, const std::vector<float>& p) {
    const int n = static_cast<int>(p.size());
    for (int m = 0; m < n; ++m) {
      const bool peak = (m == 0 || p[at(m)] > p[at(m - 1)]) && (m + 1 == n || p[at(m)] >= p[at(m + 1)]);
      if (!peak || nz[at(m)] != 0.0f) continue;
      for (int k = m - 1; k >= 0 && k >= m - NoiseEngine::kLobeBins && p[at(k)] < p[at(k + 1)]; --k) nz[at(k)] = 0.0f;
      for (int k = m + 1; k < n && k <= m + NoiseEngine::kLobeBins && p[at(k)] < p[at(k - 1)]; ++k) nz[at(k)] = 0.0f;
    }
    return nz;
  };
  marlith::math::LcgRandom random(5);
  int changed = 0;
  for (const int n : {65, 66, 513, 1025, 2049}) {
    for (int frame = 0; frame < 20; ++frame) {
      std::vector<float> power = randomFrame(random, n);
      if (frame % 4 == 1) power.front() = 1e6f;
      if (frame % 4 == 2) power.back() = 1e6f;
      if (frame == 7) power[at(n / 2)] = std::numeric_limits<float>::quiet_NaN();
      NoiseEngine engine(n, 44100.0);
      engine.analyze(power, rankOrder(power));
      const std::vector<float> before(engine.getNoiseness().begin(), engine.getNoiseness().end());
      const std::vector<float> want = reference(before, power);
      engine.keepTonalLobes(power);
      EXPECT_TRUE(sameBits(engine.getNoiseness(), want)) << n << " bins, frame " << frame;
      changed += want != before ? 1 : 0;
    }
  }
  EXPECT_GT(changed, 20);
}
