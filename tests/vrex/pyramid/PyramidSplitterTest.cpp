#include "vrex/pyramid/PyramidSplitter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/stft/StftTestSupport.h"

namespace vrex::pyramid {
namespace {

using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using stft::testing::noise;
using stft::testing::SignalSource;

struct Config {
  int channels = 1;
  int levels = 1;
  double ratio = 1.0;
  int maxChunk = 2048;
  int overlap = 4;
  double maxLatency = 0.0;
  double sampleRate = 44100.0;
  std::vector<double> splitFreqs = {};
};

std::unique_ptr<PyramidSplitter> makeSplitter(const Config& c) {
  return std::make_unique<PyramidSplitter>(512, c.channels, c.levels, c.ratio, c.maxChunk, c.overlap, c.maxLatency,
                                           c.sampleRate, c.splitFreqs);
}

// Value of level l, channel c at frame t of the level streams.
using LevelSignal = std::function<float(int, int, int64_t)>;

// Drives a splitter chunk by chunk as the pyramid does: analyse the input, then merge one
// chunk of every level; collects the output per channel.
class Harness {
 public:
  explicit Harness(const Config& config) : m_config(config), m_splitter(makeSplitter(config)) {
    m_splitter->init();
    for (int l = 0; l < config.levels; ++l) {
      m_levelBuffers.emplace_back(config.channels, config.maxChunk);
    }
    for (const AudioBuffer& buffer : m_levelBuffers) {
      m_levelViews.push_back(buffer.view());
    }
    m_out.resize(config.channels, config.maxChunk);
    m_output.resize(static_cast<std::size_t>(config.channels));
  }

  // Fills the level chunks; allocates nothing.
  void fillLevels(const LevelSignal& level) {
    for (int l = 0; l < m_config.levels; ++l) {
      for (int c = 0; c < m_config.channels; ++c) {
        const std::span<float> row = m_levelBuffers[static_cast<std::size_t>(l)][c];
        for (int i = 0; i < m_config.maxChunk; ++i) {
          row[static_cast<std::size_t>(i)] = level(l, c, m_position + i);
        }
      }
    }
  }

  void runFilled(ploven::common::IMultiChanAudioSource& input) {
    m_splitter->analyze(input);
    m_splitter->process(m_levelViews, m_out.view());
    m_position += m_config.maxChunk;
  }

  void run(ploven::common::IMultiChanAudioSource& input, const LevelSignal& level, int chunks) {
    for (int k = 0; k < chunks; ++k) {
      fillLevels(level);
      runFilled(input);
      for (int c = 0; c < m_config.channels; ++c) {
        const std::span<const float> row = m_out[c];
        m_output[static_cast<std::size_t>(c)].insert(m_output[static_cast<std::size_t>(c)].end(), row.begin(),
                                                     row.end());
      }
    }
  }

  PyramidSplitter& splitter() { return *m_splitter; }
  const std::vector<float>& output(int c) const { return m_output[static_cast<std::size_t>(c)]; }

 private:
  Config m_config;
  std::unique_ptr<PyramidSplitter> m_splitter;
  std::vector<AudioBuffer> m_levelBuffers;
  std::vector<AudioBlock> m_levelViews;
  AudioBuffer m_out;
  std::vector<std::vector<float>> m_output;
  int64_t m_position = 0;
};

SignalSource silence(int channels) {
  return SignalSource(channels, [](int, int64_t) { return 0.0f; });
}

// A tone at the centre of bin k of a 512-point frame.
double binTone(int k, int64_t t, double phase) {
  return std::sin(2.0 * M_PI * static_cast<double>(k) * static_cast<double>(t) / 512.0 + phase);
}

// A sum of bin-centred tones whose amplitude rises linearly away from the nearest of the
// given bottom bins, so the smoothed power spectrum has strict valleys exactly there.
class ValleySignal {
 public:
  ValleySignal(std::vector<int> bottoms, int64_t length) : m_samples(static_cast<std::size_t>(length)) {
    for (int k = 4; k <= 100; ++k) {
      int distance = 1 << 20;
      for (int b : bottoms) {
        distance = std::min(distance, std::abs(k - b));
      }
      const double amplitude = 0.002 * distance + 0.001;
      const double phase = 2.39996 * k;
      for (int64_t t = 0; t < length; ++t) {
        m_samples[static_cast<std::size_t>(t)] += static_cast<float>(amplitude * binTone(k, t, phase));
      }
    }
  }
  float operator()(int64_t t) const {
    return t < static_cast<int64_t>(m_samples.size()) ? m_samples[static_cast<std::size_t>(t)] : 0.0f;
  }

 private:
  std::vector<float> m_samples;
};

// Largest |out[t] - expected(t - delay)| from `from` on, taking expected as 0 before time 0.
double maxDelayedError(const std::vector<float>& out, const std::function<float(int64_t)>& expected, int delay,
                       std::size_t from = 0) {
  double worst = 0.0;
  for (std::size_t t = from; t < out.size(); ++t) {
    const int64_t source = static_cast<int64_t>(t) - delay;
    const double want = source < 0 ? 0.0 : expected(source);
    worst = std::max(worst, std::abs(static_cast<double>(out[t]) - want));
  }
  return worst;
}

TEST(PyramidSplitterTest, CrossoversStartAtTheSplitFrequenciesWithAnEightHundredHertzWindow) {
  struct Case {
    double sampleRate;
    std::vector<double> splitFreqs;
    int width;
    std::vector<int> centres;
  };
  const std::vector<Case> cases = {
      {44100.0, {1720.0}, 9, {20}},
      {8192.0 / 0.12, {1720.0, 6000.0, 10000.0}, 6, {13, 45, 75}},
      {32768.0 / 0.12, {1720.0, 6000.0, 10000.0}, 2, {3, 11, 19}},
      // Outside the spectrum the nominal bin is clamped to it.
      {44100.0, {-100.0, 30000.0}, 9, {0, 256}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sampleRate);
    Config config;
    config.levels = static_cast<int>(c.splitFreqs.size()) + 1;
    config.sampleRate = c.sampleRate;
    config.splitFreqs = c.splitFreqs;
    const auto splitter = makeSplitter(config);
    ASSERT_EQ(c.centres.size(), splitter->getFollowers().size());
    for (std::size_t k = 0; k < c.centres.size(); ++k) {
      const ValleyFollower& follower = splitter->getFollowers()[k];
      EXPECT_EQ(c.width, follower.getWidth());
      EXPECT_EQ(c.centres[k], follower.getCentre());
      EXPECT_EQ(c.centres[k], follower.getValley());
      EXPECT_EQ(257, follower.getNbBins());
    }
  }
  // One level: no crossover, and the split frequencies are not read.
  EXPECT_TRUE(makeSplitter(Config{})->getFollowers().empty());
}

TEST(PyramidSplitterTest, AlignmentDelaysPowerInHopsAndLevelsInSamples) {
  struct Case {
    double ratio;
    int maxChunk;
    int overlap;
    double maxLatency;
    int hops;
    int samples;
    int latency;
    int hopsPerChunk;
  };
  // Worked by hand from the two paths: level T = (C - H)(r - 1) + B0 + 256 - H + Lmax, power
  // A = ((256 - H) + 1024 + smoothing delay * H) r.
  const std::vector<Case> cases = {
      // H 128, smoothing 3 x 11 (15 hops): T = 128, A = 3072; the levels wait 2944 samples.
      {1.0, 2048, 4, 0.0, 0, 2944, 384 + 2944, 16},
      // D = 10128 - 3072 = 7056: 56 hops of power delay, 7168 - 7056 = 112 samples.
      {1.0, 2048, 4, 10000.0, 56, 112, 384 + 112, 16},
      // H 64, smoothing 3 x 22 (31.5 hops): T = 2176 + 5000, A = 6464, D = 712 -> 12 hops, 56.
      {2.0, 2048, 8, 5000.0, 12, 56, 448 + 56, 32},
      // H 256, smoothing 3 x 5 (6 hops): A = 3840, D = 160.3 -> 1 hop, (int)(95.7 + 0.5) = 96.
      {1.5, 256, 2, 4000.3, 1, 96, 256 + 96, 1},
      // D = -3839.3: no power delay, the levels wait (int)(3839.3 + 0.5) = 3839.
      {1.5, 256, 2, 0.7, 0, 3839, 256 + 3839, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.maxLatency);
    Config config;
    config.ratio = c.ratio;
    config.maxChunk = c.maxChunk;
    config.overlap = c.overlap;
    config.maxLatency = c.maxLatency;
    const auto splitter = makeSplitter(config);
    EXPECT_EQ(512 / c.overlap, splitter->getHopSize());
    EXPECT_EQ(c.hops, splitter->getPowerDelayHops());
    EXPECT_EQ(c.samples, splitter->getAlignDelaySamples());
    EXPECT_EQ(c.latency, splitter->getLatency());
    EXPECT_EQ(c.hopsPerChunk, splitter->getHopsPerChunk());
  }
}

// However the largest level latency changes, the level path plus its delay meets the power
// path plus its delay: Lmax + rem - n * H stays the same (to within the rounding of rem),
// and n is the smallest hop count that lets rem be non-negative.
TEST(PyramidSplitterTest, AlignmentKeepsBothPathsEqualForAnyLevelLatency) {
  for (double ratio : {0.25, 0.7, 1.0, 1.5, 4.0}) {
    for (int overlap : {2, 4, 8}) {
      for (int maxChunk : {128, 512, 2048}) {
        SCOPED_TRACE(std::to_string(ratio) + " " + std::to_string(overlap) + " " + std::to_string(maxChunk));
        double reference = NAN;
        for (double maxLatency = 0.0; maxLatency < 40000.0; maxLatency += 977.25) {
          Config config;
          config.ratio = ratio;
          config.overlap = overlap;
          config.maxChunk = maxChunk;
          config.maxLatency = maxLatency;
          const auto splitter = makeSplitter(config);
          const int hop = splitter->getHopSize();
          const int n = splitter->getPowerDelayHops();
          const int rem = splitter->getAlignDelaySamples();
          ASSERT_GE(n, 0);
          ASSERT_GE(rem, 0);
          // A smaller n would need a negative level delay (beyond rounding: up to one hop).
          if (n > 0) {
            ASSERT_LE(rem, hop);
          }
          const double balance = maxLatency + rem - static_cast<double>(n) * hop;
          if (std::isnan(reference)) {
            reference = balance;
          }
          ASSERT_NEAR(reference, balance, 1.0);
          const int reblock = hop > maxChunk ? hop - maxChunk : 0;
          EXPECT_EQ(reblock + 512 - hop + rem, splitter->getLatency());
        }
      }
    }
  }
}

TEST(PyramidSplitterTest, SingleLevelComesOutDelayedByTheReportedLatency) {
  struct Case {
    std::string name;
    Config config;
  };
  const std::vector<Case> cases = {
      {"quality 2 shape, overlap 2", {.channels = 2, .maxChunk = 1024, .overlap = 2}},
      {"overlap 4, power delayed", {.channels = 2, .maxChunk = 2048, .overlap = 4, .maxLatency = 9000.0}},
      {"overlap 8, stretched input analysis",
       {.channels = 2, .ratio = 1.5, .maxChunk = 256, .overlap = 8, .maxLatency = 2500.0}},
      {"chunk shorter than a hop", {.channels = 2, .maxChunk = 128, .overlap = 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Config& config = c.config;

    // An impulse: the output peak sits exactly `latency` frames later.
    constexpr int64_t impulseAt = 3001;
    Harness impulse(config);
    SignalSource input(2, noise);
    const int chunks = (12000 + config.maxChunk - 1) / config.maxChunk;
    impulse.run(input, [](int, int ch, int64_t t) { return t == impulseAt ? (ch == 0 ? 1.0f : -0.5f) : 0.0f; },
                chunks);
    const int latency = impulse.splitter().getLatency();
    const std::vector<float>& out = impulse.output(0);
    std::size_t peak = 0;
    for (std::size_t t = 0; t < out.size(); ++t) {
      if (std::abs(out[t]) > std::abs(out[peak])) {
        peak = t;
      }
    }
    EXPECT_EQ(impulseAt + latency, static_cast<int64_t>(peak));
    EXPECT_NEAR(1.0, out[peak], 1e-5);
    EXPECT_NEAR(-0.5, impulse.output(1)[peak], 1e-5);

    // Noise: the whole output is the level output, delayed; nothing is lost at the start.
    Harness noisy(config);
    SignalSource input2(2, noise);
    noisy.run(input2, [](int, int ch, int64_t t) { return noise(ch, t); }, chunks);
    for (int ch = 0; ch < 2; ++ch) {
      EXPECT_LT(maxDelayedError(noisy.output(ch), [ch](int64_t t) { return noise(ch, t); }, latency), 2e-5);
    }
  }
}

TEST(PyramidSplitterTest, IdenticalLevelsMergeBackToThatSignal) {
  Config config;
  config.levels = 3;
  config.channels = 2;
  config.maxLatency = 6000.0;
  config.splitFreqs = {1720.0, 6000.0};
  const int64_t length = 16 * 2048;
  // The crossovers move with this signal, which must not show in the output.
  const ValleySignal valleys({22, 67}, length);
  Harness harness(config);
  SignalSource input(2, [&valleys](int, int64_t t) { return valleys(t); });
  harness.run(input, [](int, int c, int64_t t) { return noise(c, t); }, 16);
  EXPECT_EQ(22, harness.splitter().getFollowers()[0].getValley());
  EXPECT_EQ(67, harness.splitter().getFollowers()[1].getValley());
  const int latency = harness.splitter().getLatency();
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(maxDelayedError(harness.output(c), [c](int64_t t) { return noise(c, t); }, latency), 2e-5);
  }
}

TEST(PyramidSplitterTest, EachBandComesFromItsOwnLevel) {
  Config config;
  config.levels = 2;
  config.splitFreqs = {1720.0};
  // A silent input puts the crossover at centre - 4 = bin 16: bins 7 to 9 of the low tone
  // come from level 0, bins 59 to 61 of the high tone from level 1.
  auto low = [](int64_t t) { return 0.5 * binTone(8, t, 0.3); };
  auto high = [](int64_t t) { return 0.25 * binTone(60, t, 1.1); };
  Harness harness(config);
  SignalSource input = silence(1);
  harness.run(input,
              [&](int l, int, int64_t t) {
                return static_cast<float>(l == 0 ? low(t) + 2.0 * high(t) : 3.0 * low(t) + high(t));
              },
              8);
  EXPECT_EQ(16, harness.splitter().getFollowers()[0].getValley());
  const int latency = harness.splitter().getLatency();
  // The tones switch on at frame 0, a broadband step; frames that hold it are left out.
  const std::size_t settled = static_cast<std::size_t>(latency + 512);
  EXPECT_LT(maxDelayedError(harness.output(0), [&](int64_t t) { return static_cast<float>(low(t) + high(t)); },
                            latency, settled),
            2e-5);
}

TEST(PyramidSplitterTest, CrossoverSettlesInTheValleyOfTheSmoothedInputPower) {
  struct Case {
    int bottom;
    Config config;
  };
  // Nominal bin 20 (1720 Hz at 44.1 kHz), window 16 to 24.
  const std::vector<double> split = {1720.0};
  const std::vector<Case> cases = {
      {22, {.levels = 2, .splitFreqs = split}},
      {17, {.levels = 2, .splitFreqs = split}},
      {24, {.levels = 2, .ratio = 2.0, .splitFreqs = split}},
      {16, {.levels = 2, .ratio = 0.5, .overlap = 8, .splitFreqs = split}},
      {21, {.levels = 2, .overlap = 2, .maxLatency = 20000.0, .splitFreqs = split}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bottom);
    const Config& config = c.config;
    Harness harness(config);
    const auto& follower = harness.splitter().getFollowers()[0];
    const ValleySignal valleys({c.bottom}, 80000);
    SignalSource input(1, [&valleys](int, int64_t t) { return valleys(t); });
    // Before the delayed power arrives the frames are silent: the crossover sits at centre - h.
    const int quietChunks = harness.splitter().getPowerDelayHops() / harness.splitter().getHopsPerChunk();
    if (quietChunks > 0) {
      harness.run(input, [](int, int, int64_t) { return 0.0f; }, quietChunks);
      EXPECT_EQ(16, follower.getValley());
    }
    harness.run(input, [](int, int, int64_t) { return 0.0f; }, 8);
    EXPECT_EQ(c.bottom, follower.getValley());
  }
}

TEST(PyramidSplitterTest, CrossoverMovesWhenTheValleyMoves) {
  Config config;
  config.levels = 2;
  config.splitFreqs = {1720.0};
  Harness harness(config);
  const ValleySignal first({23}, 40000);
  const ValleySignal second({18}, 40000);
  SignalSource input(1, [&](int, int64_t t) { return t < 40000 ? first(t) : second(t - 40000); });
  const auto& follower = harness.splitter().getFollowers()[0];
  harness.run(input, [](int, int, int64_t) { return 0.0f; }, 19);
  EXPECT_EQ(23, follower.getValley());
  harness.run(input, [](int, int, int64_t) { return 0.0f; }, 8);
  EXPECT_EQ(18, follower.getValley());
}

TEST(PyramidSplitterTest, RepeatRunsAreBitIdentical) {
  Config config;
  config.levels = 3;
  config.channels = 2;
  config.ratio = 1.37;
  config.overlap = 8;
  config.maxLatency = 3000.0;
  config.splitFreqs = {1720.0, 6000.0};
  auto runOnce = [&config]() {
    Harness harness(config);
    SignalSource input(2, noise);
    harness.run(input, [](int l, int c, int64_t t) { return noise(c + 2 * l, t); }, 6);
    return std::vector<std::vector<float>>{harness.output(0), harness.output(1)};
  };
  const auto a = runOnce();
  const auto b = runOnce();
  ASSERT_EQ(a.size(), b.size());
  for (std::size_t c = 0; c < a.size(); ++c) {
    ASSERT_EQ(a[c].size(), b[c].size());
    EXPECT_EQ(0, std::memcmp(a[c].data(), b[c].data(), a[c].size() * sizeof(float)));
  }
}

TEST(PyramidSplitterTest, ChunksAllocateNothingWithTheRealtimeFlagOn) {
  struct FlagOn {
    FlagOn() { marlith::utils::GlobalSettings::realtimeFlag.set(true); }
    ~FlagOn() { marlith::utils::GlobalSettings::realtimeFlag.set(false); }
  } flag;
  Config config;
  config.levels = 3;
  config.channels = 2;
  // A fractional input hop (85.3 samples), so the analyser reads hops of two lengths.
  config.ratio = 1.5;
  config.maxLatency = 2000.0;
  config.splitFreqs = {1720.0, 6000.0};
  Harness harness(config);
  SignalSource input(2, noise);
  const LevelSignal level = [](int l, int c, int64_t t) { return noise(c + l, t); };
  for (int k = 0; k < 3; ++k) {
    harness.fillLevels(level);
    harness.runFilled(input);
  }
  testing_support::AllocationCounter counter;
  for (int k = 0; k < 4; ++k) {
    harness.fillLevels(level);
    harness.runFilled(input);
  }
  EXPECT_EQ(0u, counter.count());
}

TEST(PyramidSplitterTest, RejectsBadShapes) {
  auto build = [](int levels, int overlap, std::vector<double> splits) {
    Config config;
    config.levels = levels;
    config.overlap = overlap;
    config.splitFreqs = std::move(splits);
    return makeSplitter(config);
  };
  EXPECT_THROW(build(1, 0, {}), ploven::common::utils::ArithmeticError);
  // A hop of 0 samples.
  EXPECT_THROW(build(1, 1024, {}), ploven::common::utils::ArithmeticError);
  EXPECT_THROW(build(3, 4, {1720.0}), ploven::common::utils::OutOfRange);
  EXPECT_THROW(build(0, 4, {}), ploven::common::utils::InvalidArgument);

  Config config;
  config.levels = 2;
  config.splitFreqs = {1720.0};
  auto splitter = makeSplitter(config);
  splitter->init();
  AudioBuffer level(1, 2048);
  AudioBuffer out(1, 2048);
  SignalSource input = silence(1);
  splitter->analyze(input);
  const std::vector<AudioBlock> oneLevel = {level.view()};
  EXPECT_THROW(splitter->process(oneLevel, out.view()), ploven::common::utils::OutOfRange);
  AudioBuffer shortLevel(1, 1024);
  const std::vector<AudioBlock> wrongLength = {shortLevel.view(), shortLevel.view()};
  EXPECT_THROW(splitter->process(wrongLength, out.view()), ploven::common::utils::InvalidArgument);
}

}  // namespace
}  // namespace vrex::pyramid
