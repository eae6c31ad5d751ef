// Clean steady sines through the exported functions at every quality, measured from outside by
// sine fits over 100 ms blocks: the level, the mean pitch and the worst block. The table sits
// densest around the lowest crossover of each quality, where one partial reaches the output
// through two pyramid levels, and mixes rates, ratios, sensitivities and onsets (the tone from
// the first frame or after silence). bench/SteadyToneScan runs the same measure over dense
// scans. Links the shared library alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/CApiStretch.h"
#include "support/SignalMeasures.h"

namespace {

constexpr double pi = 3.14159265358979323846;

// The stretch ratios of the table; each is a sample point of the tonal gain table.
const double kRatios[] = {0.25, 0.5, 0.8, 1.6, 2.0, 4.0};

// The smallest and largest tonal gain over the levels of qualities 3, 4 and 5 at those ratios:
// every band engine raises a tone by its level's tonal gain, so a tone is expected between the
// two (qualities 1 and 2 have no gains).
struct GainRange {
  double lo;
  double hi;
};
const GainRange kTonalGains[3][6] = {
    {{1.21, 1.29}, {1.07, 1.12}, {1.03, 1.04}, {0.99, 1.01}, {0.99, 1.01}, {1.06, 1.08}},
    {{1.19, 1.23}, {1.09, 1.13}, {1.02, 1.04}, {0.97, 1.01}, {0.97, 1.03}, {1.07, 1.13}},
    {{1.20, 1.27}, {1.09, 1.12}, {1.02, 1.04}, {0.95, 1.01}, {0.94, 1.01}, {0.98, 1.08}},
};

GainRange tonalGainDb(int quality, int ratioIndex) {
  if (quality < 3) {
    return {0.0, 0.0};
  }
  const GainRange g = kTonalGains[quality - 3][ratioIndex];
  return {20.0 * std::log10(g.lo), 20.0 * std::log10(g.hi)};
}

std::vector<float> tone(const std::vector<double>& frequencies, double amplitude, double rate, std::size_t silence,
                        std::size_t frames) {
  std::vector<float> x(silence + frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    double v = 0.0;
    for (const double f : frequencies) {
      v += amplitude * std::sin(2.0 * pi * f * static_cast<double>(i) / rate);
    }
    x[silence + i] = static_cast<float>(v);
  }
  return x;
}

struct Case {
  double frequency;
  float rate;
  int ratioIndex;
  int quality;
  float sensitivity;
  int onset;  // frames of silence before the tone
};

class CVeltraSteadyToneSweepTest : public testing::TestWithParam<Case> {};

// From 250 ms after the tone starts to 100 ms before the end: the level from 1 dB below the
// smallest tonal gain (a decimated level's sample-and-hold output droops by up to 0.85 dB just
// below its crossover) to 0.5 dB above the largest, the mean pitch within 2 cents, no 100 ms
// block more than 5 cents off, and the blocks' levels within 1 dB of each other.
TEST_P(CVeltraSteadyToneSweepTest, KeepsLevelAndPitch) {
  const Case c = GetParam();
  const double rate = c.rate;
  const double ratio = kRatios[c.ratioIndex];
  const double amplitude = 0.5;
  // At least 0.55 s of output to measure.
  const double seconds = std::max(1.0, 0.9 / ratio);
  const std::vector<float> input = tone({c.frequency}, amplitude, rate, static_cast<std::size_t>(c.onset),
                                        static_cast<std::size_t>(seconds * rate));
  bool ok = false;
  const std::vector<float> y =
      testing_support::stretchMono(input, c.rate, ratio, c.quality, c.sensitivity, &ok);
  ASSERT_TRUE(ok);
  const auto from = static_cast<std::size_t>((c.onset / rate * ratio + 0.25) * rate);
  const auto to = static_cast<std::size_t>((static_cast<double>(input.size()) / rate * ratio - 0.1) * rate);
  ASSERT_GE(y.size(), to);
  const testing_support::ToneTrack t = testing_support::toneTrack(y, from, to, c.frequency, amplitude, rate,
                                                                  static_cast<std::size_t>(0.1 * rate));
  const GainRange gain = tonalGainDb(c.quality, c.ratioIndex);
  EXPECT_GE(t.levelDb, gain.lo - 1.0) << "dB";
  EXPECT_LE(t.levelDb, gain.hi + 0.5) << "dB";
  EXPECT_NEAR(t.meanCents, 0.0, 2.0) << "mean cents";
  EXPECT_NEAR(t.worstCents, 0.0, 5.0) << "worst block, cents";
  EXPECT_LE(t.blockSwingDb, 1.0) << "block level swing, dB";
}

std::vector<Case> sweep() {
  std::vector<Case> cases;
  const float sensitivities[] = {0.0f, 0.5f, 1.0f};
  const int onsets[] = {0, 512, 3001, 8192};
  int row = 0;
  // Each row takes the next ratio in turn, every sixth row the next sensitivity and every
  // eighteenth the next onset, so that neighbouring frequencies meet different ones and every
  // ratio meets every sensitivity.
  auto add = [&](int quality, float rate, double frequency) {
    int ratio = row % 6;
    // Below ratio 0.5 quality 1 reads frames further apart than its window, so its frequency
    // estimate aliases for tones more than a quarter of a bin off a bin centre (100.8 Hz comes
    // out 96 cents flat at 0.25); that is kept out of this table, for a change of its own.
    if (quality == 1 && ratio == 0) {
      ratio = 1;
    }
    cases.push_back({frequency, rate, ratio, quality, sensitivities[(row / 6) % 3], onsets[(row / 18) % 4]});
    ++row;
  };
  // Quality 3: lowest crossover near 2222 Hz at 44.1 kHz and 2419 Hz at 48 kHz.
  for (const double f : {1660.0, 1800.0, 1900.0, 2000.0, 2060.0, 2100.0, 2160.0, 2200.0, 2260.0, 2300.0, 2400.0,
                         2560.0, 2800.0}) {
    add(3, 44100.0f, f);
  }
  for (const double f : {1900.0, 2000.0, 2100.0, 2200.0, 2300.0, 2380.0, 2420.0, 2500.0, 2600.0, 2800.0}) {
    add(3, 48000.0f, f);
  }
  // Qualities 4 and 5: crossovers at 1720, 6000 and (quality 5) 10000 Hz at the internal rate.
  for (const int quality : {4, 5}) {
    for (const float rate : {44100.0f, 48000.0f}) {
      for (const double f : {1200.0, 1540.0, 1600.0, 1620.0, 1660.0, 1700.0, 1760.0, 1850.0, 2100.0, 5700.0, 6100.0}) {
        add(quality, rate, f);
      }
    }
    add(quality, 44100.0f, 9800.0);
    add(quality, 48000.0f, 10300.0);
  }
  // Low and high tones, where the detectors used to wobble and where the levels end.
  for (const int quality : {1, 2, 3, 4, 5}) {
    add(quality, 44100.0f, 50.4);
    add(quality, 44100.0f, 100.8);
    add(quality, 48000.0f, 440.0);
    add(quality, 44100.0f, 12000.0);
  }
  // Tones that start with the stream at the shortest ratio, where a transient run used to hold
  // them at the silence before them.
  for (const int quality : {3, 4, 5}) {
    cases.push_back({510.0, 44100.0f, 0, quality, 0.5f, 0});
    cases.push_back({2349.0, 48000.0f, 0, quality, 1.0f, 3001});
  }
  // Other rates: a coarser crossover search at high internal rates, and the lowest rate.
  for (const int quality : {3, 4, 5}) {
    add(quality, 96000.0f, 1400.0);
    add(quality, 192000.0f, 1400.0);
    add(quality, 32000.0f, 1700.0);
  }
  return cases;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  const Case& c = info.param;
  char name[96];
  std::snprintf(name, sizeof name, "q%d_%ddHz_%dHz_r%d_s%d_on%d_%zu", c.quality,
                static_cast<int>(c.frequency * 10.0 + 0.5), static_cast<int>(c.rate),
                static_cast<int>(kRatios[c.ratioIndex] * 100.0 + 0.5), static_cast<int>(c.sensitivity * 10.0f + 0.5f),
                c.onset, info.index);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraSteadyToneSweepTest, testing::ValuesIn(sweep()), caseName);

// Pairs and chords with partials on both sides of a crossover: each partial keeps its level,
// from a sine fit over the whole measured span.
struct ChordCase {
  float rate;
  int ratioIndex;
  int quality;
  float sensitivity;
  std::vector<double> frequencies;
};

class CVeltraCrossoverChordTest : public testing::TestWithParam<ChordCase> {};

TEST_P(CVeltraCrossoverChordTest, EveryPartialKeepsItsLevel) {
  const ChordCase c = GetParam();
  const double rate = c.rate;
  const double ratio = kRatios[c.ratioIndex];
  const double amplitude = 0.5 / static_cast<double>(c.frequencies.size());
  const std::vector<float> input =
      tone(c.frequencies, amplitude, rate, 0, static_cast<std::size_t>(std::max(1.0, 0.9 / ratio) * rate));
  bool ok = false;
  const std::vector<float> y =
      testing_support::stretchMono(input, c.rate, ratio, c.quality, c.sensitivity, &ok);
  ASSERT_TRUE(ok);
  const auto from = static_cast<std::size_t>(0.25 * rate);
  const auto to = static_cast<std::size_t>((static_cast<double>(input.size()) / rate * ratio - 0.1) * rate);
  ASSERT_GE(y.size(), to);
  const GainRange gain = tonalGainDb(c.quality, c.ratioIndex);
  for (const double f : c.frequencies) {
    SCOPED_TRACE(testing::Message() << f << " Hz");
    const testing_support::SineFit fit = testing_support::sineFit(y, from, to - from, f, rate, 20.0);
    const double db = 20.0 * std::log10(fit.amplitude / amplitude);
    EXPECT_GE(db, gain.lo - 1.0) << "dB";
    EXPECT_LE(db, gain.hi + 1.0) << "dB";
    EXPECT_NEAR(1200.0 * std::log2(fit.frequency / f), 0.0, 2.0) << "cents";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, CVeltraCrossoverChordTest,
    testing::Values(ChordCase{44100.0f, 1, 3, 0.5f, {2150.0, 2300.0}}, ChordCase{48000.0f, 1, 3, 0.5f, {2150.0, 2300.0}},
                    ChordCase{48000.0f, 3, 3, 0.0f, {2300.0, 2560.0}},
                    // A6, C7, C#7, D7 and E7.
                    ChordCase{44100.0f, 2, 5, 0.5f, {1760.0, 2093.0, 2217.46, 2349.32, 2637.02}},
                    ChordCase{48000.0f, 5, 4, 1.0f, {1568.0, 1760.0, 1975.53}},
                    ChordCase{44100.0f, 4, 4, 0.0f, {1600.0, 1850.0}},
                    // A clean low chord from silence at quality 3: bands that join a transient only
                    // while the detector still confirms it, so that the chord's start does not stay
                    // a transient (its level fell by 14 dB when it did).
                    ChordCase{48000.0f, 5, 3, 1.0f, {220.0, 330.0, 440.0}}));

}  // namespace
