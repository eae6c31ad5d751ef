#include "vrex/base/VeltraEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <chrono>
#include <cstdio>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/fourier/ShellHeapEngine.h"
#include "vrex/fourier/ShellHeapNoiseEngine.h"
#include "vrex/fourier/ShellHeapTrNoiseEngine.h"
#include "vrex/fourier/ShellHeapTrxNoiseEngine.h"
#include "vrex/pyramid/PyramidTestSupport.h"
#include "vrex/utils/resample/ResampledPyramidEngine.h"
#include "vrex/utils/resample/ResampledStftEngine.h"

using ploven::common::AudioBuffer;
using ploven::common::IoDirection;
using vrex::base::VeltraEngine;
using vrex::stft::testing::SignalSource;
using Info = vrex::stft::testing::TestInfo;
namespace fourier = vrex::fourier;
namespace pt = vrex::pyramid::testing;

namespace {

struct Band {
  int n, from, to;
};

// The band of a level engine of qualities 3 to 5.
const fourier::ShellHeapBandCore& bandOf(const fourier::IShellHeapEngine& engine) {
  if (const auto* e = dynamic_cast<const fourier::ShellHeapNoiseEngine*>(&engine)) {
    return e->band();
  }
  if (const auto* e = dynamic_cast<const fourier::ShellHeapTrNoiseEngine*>(&engine)) {
    return e->band();
  }
  return dynamic_cast<const fourier::ShellHeapTrxNoiseEngine&>(engine).band();
}

std::vector<float> stretchMono(VeltraEngine& engine, double sampleRate, int64_t inputFrames,
                               std::function<float(int, int64_t)> signal, int64_t wanted) {
  Info info(1, sampleRate);
  if (engine.pyramid() == nullptr) {
    engine.startProcessing(info);
  }
  engine.beginProcessing(info);
  SignalSource source(1, std::move(signal), inputFrames);
  AudioBuffer out(1, engine.getFixedChunkLength());
  std::vector<float> y;
  while (static_cast<int64_t>(y.size()) < wanted) {
    const int n = engine.process(source, out.view());
    y.insert(y.end(), out[0].begin(), out[0].begin() + n);
    if (n < out.frames()) {
      break;
    }
  }
  return y;
}

// The FFT size of a pyramid level's STFT engine.
int levelResolution(vrex::stft::IStftEngine& engine) {
  if (auto* resampled = dynamic_cast<vrex::utils::resample::ResampledStftEngine*>(&engine)) {
    return resampled->inner().getSpecs()->getResolution();
  }
  return dynamic_cast<vrex::stft::StftEngine&>(engine).getSpecs()->getResolution();
}

}  // namespace

// The configuration of every quality at 44.1 kHz, as level count, block sizes, FFT sizes and
// bands per level, and the pyramid settings.
TEST(VeltraEngine, ConfigurationByQualityAt44100) {
  struct Case {
    int quality;
    std::vector<int> decimations;
    std::vector<int> blocks;
    std::vector<double> crossovers;
    double resampleFactor;
    int overlap, splitterOverlap, windowShrink, resamplerType;
    std::vector<Band> bands;
  };
  const Case cases[] = {
      {2, {1}, {4096}, {}, 1.0, 4, 2, 1, 3, {{4096, -1, -1}}},
      {3, {4, 1}, {4096, 2048}, {2222.2265625}, 1.0, 4, 4, 1, 3, {{1024, 0, 244}, {2048, 84, 1024}}},
      {4, {4, 2, 1}, {8192, 4096, 2048}, {1720.0, 6000.0}, 0.64599609375, 4, 8, 1, 4,
       {{2048, 0, 255}, {2048, 79, 384}, {2048, 168, 1024}}},
      {5, {4, 2, 1, 1}, {16384, 8192, 4096, 2048}, {1720.0, 6000.0, 10000.0}, 0.64599609375, 16, 8, 2, 4,
       {{4096, 0, 509}, {4096, 158, 768}, {4096, 336, 624}, {2048, 288, 1024}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    VeltraEngine engine(1.0, c.quality, 0.0);
    engine.startProcessing(Info(1, 44100.0));
    EXPECT_EQ(static_cast<int>(c.decimations.size()), engine.getLevelCount());
    EXPECT_EQ(c.decimations, engine.getDecimations());
    EXPECT_EQ(c.blocks, engine.getActualBlockSize(44100.0));
    EXPECT_EQ(c.crossovers, engine.getCrossovers());
    EXPECT_EQ(c.resampleFactor, engine.getResampleFactor());
    EXPECT_EQ(c.overlap, engine.getOverlap());
    EXPECT_EQ(c.splitterOverlap, engine.getSplitterOverlap());
    EXPECT_EQ(c.windowShrink, engine.getWindowShrink());
    EXPECT_EQ(c.quality == 5 ? 2 : 1, engine.getSizeMultiplier());
    EXPECT_EQ(c.resamplerType, engine.getResamplerType());
    ASSERT_NE(nullptr, engine.pyramid());
    EXPECT_EQ(c.resampleFactor != 1.0,
              dynamic_cast<vrex::utils::resample::ResampledPyramidEngine*>(engine.pyramid()) != nullptr);
    EXPECT_EQ(c.blocks, engine.pyramid()->getSpec().getPyramidResolutions());
    EXPECT_EQ(static_cast<float>(c.overlap), engine.pyramid()->getSpec().getOverlap());
    for (int l = 0; l < engine.getLevelCount(); ++l) {
      SCOPED_TRACE(l);
      const Band& band = c.bands[static_cast<std::size_t>(l)];
      const fourier::IShellHeapEngine& level = engine.levelEngine(l);
      if (c.quality == 2) {
        const auto* plain = dynamic_cast<const fourier::ShellHeapEngine*>(&level);
        ASSERT_NE(nullptr, plain);
        EXPECT_EQ(band.n / 2 + 1, plain->getBinCount());
        continue;
      }
      ASSERT_NE(nullptr, dynamic_cast<const fourier::ShellHeapNoiseEngine*>(&level));
      const fourier::ShellHeapBandCore& core = bandOf(level);
      EXPECT_EQ(band.n, core.core().getFftSize());
      EXPECT_EQ(c.overlap, core.core().getOverlap());
      EXPECT_EQ(band.from, core.getFromBin());
      EXPECT_EQ(band.to, core.getToBin());
      EXPECT_EQ(c.quality >= 4, core.isRandomize());
      EXPECT_EQ(c.quality == 5 ? 3 : 2, core.getMinAnchorFrames());
      // The level's STFT engine runs at the level's FFT size.
      EXPECT_EQ(band.n, levelResolution(engine.pyramid()->levelEngine(l)));
    }
  }
}

// Block sizes scale with the sample rate by powers of two below quality 4, and cover 0.12 s
// of input at qualities 4 and 5 through the internal rate.
TEST(VeltraEngine, ConfigurationAtOtherRates) {
  struct Case {
    double rate;
    int quality;
    std::vector<int> blocks;
    std::vector<double> crossovers;
    double resampleFactor;
    std::vector<Band> bands;  // from = -1: no band set
  };
  const Case cases[] = {
      {48000.0, 3, {4096, 2048}, {2418.75}, 1.0, {{1024, 0, 241}, {2048, 86, 1024}}},
      {96000.0, 3, {8192, 4096}, {2418.75}, 1.0, {{2048, 0, 241}, {4096, 86, 2048}}},
      {48000.0, 4, {8192, 4096, 2048}, {1720.0, 6000.0}, 0.703125, {{2048, 0, 255}, {2048, 79, 384}, {2048, 168, 1024}}},
      {48000.0, 5, {16384, 8192, 4096, 2048}, {1720.0, 6000.0, 10000.0}, 0.703125,
       {{4096, 0, 509}, {4096, 158, 768}, {4096, 336, 624}, {2048, 288, 1024}}},
      {32000.0, 4, {4096, 2048, 1024}, {1720.0, 6000.0}, 0.9375, {{1024, 0, -1}, {1024, -1, -1}, {1024, -1, 512}}},
      {32000.0, 2, {4096}, {}, 1.0, {{4096, -1, -1}}},
      {64000.0, 2, {8192}, {}, 1.0, {{8192, -1, -1}}},
      {192000.0, 2, {16384}, {}, 1.0, {{16384, -1, -1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz, quality " + std::to_string(c.quality));
    VeltraEngine engine(1.5, c.quality, 0.0);
    engine.startProcessing(Info(2, c.rate));
    EXPECT_EQ(c.blocks, engine.getActualBlockSize(c.rate));
    EXPECT_EQ(c.crossovers, engine.getCrossovers());
    EXPECT_EQ(c.resampleFactor, engine.getResampleFactor());
    for (int l = 0; l < engine.getLevelCount(); ++l) {
      SCOPED_TRACE(l);
      const Band& band = c.bands[static_cast<std::size_t>(l)];
      EXPECT_EQ(band.n, levelResolution(engine.pyramid()->levelEngine(l)));
      if (c.quality >= 3) {
        const fourier::ShellHeapBandCore& core = bandOf(engine.levelEngine(l));
        if (band.from >= 0) {
          EXPECT_EQ(band.from, core.getFromBin());
        }
        if (band.to >= 0) {
          EXPECT_EQ(band.to, core.getToBin());
        }
      }
    }
  }
}

// Below ratio 0.5 every level's overlap is raised until its input hop is at most half its frame,
// so that no input sample falls between two windows' edges; quality 5's overlap of 16 already is.
TEST(VeltraEngine, LowRatiosRaiseTheOverlapUntilTheInputHopIsHalfAFrame) {
  struct Case {
    int quality;
    double ratio;
    int overlap;
  };
  const Case cases[] = {{2, 0.25, 8}, {3, 0.25, 8}, {4, 0.3, 8},  {5, 0.25, 16}, {3, 0.45, 8},
                        {2, 0.5, 4},  {3, 0.5, 4},  {4, 0.8, 4}, {5, 0.4, 16}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "quality " << c.quality << " ratio " << c.ratio);
    VeltraEngine engine(c.ratio, c.quality, 0.5);
    engine.startProcessing(Info(1, 44100.0));
    EXPECT_EQ(c.overlap, engine.getOverlap());
    EXPECT_EQ(static_cast<float>(c.overlap), engine.pyramid()->getSpec().getOverlap());
    for (int l = 0; l < engine.getLevelCount(); ++l) {
      vrex::stft::IStftEngine& level = engine.pyramid()->levelEngine(l);
      const int n = levelResolution(level);
      if (c.ratio < 0.5) {
        // The level's output hop over the ratio, in the level's own samples.
        EXPECT_LE(static_cast<double>(n / c.overlap) / c.ratio, n / 2.0) << l;
      }
    }
  }
}

// The frequency-direction weight: 1 up to ratio 1, then 1 / ratio down to the float 2/3.
TEST(VeltraEngine, FrequencyWeightFollowsTheRatio) {
  const std::pair<double, double> cases[] = {
      {0.5, 1.0}, {1.0, 1.0}, {1.25, 0.8}, {1.5, 0.6666666865348816}, {2.0, 0.6666666865348816}, {4.0, 0.6666666865348816}};
  for (const auto& [ratio, weight] : cases) {
    SCOPED_TRACE(ratio);
    VeltraEngine plain(ratio, 2, 0.0);
    plain.startProcessing(Info(1));
    EXPECT_EQ(weight, plain.getFrequencyWeight());
    EXPECT_EQ(weight, dynamic_cast<const fourier::ShellHeapEngine&>(plain.levelEngine(0)).getFrequencyWeight());
    VeltraEngine banded(ratio, 4, 0.5);
    banded.startProcessing(Info(1));
    EXPECT_EQ(weight, bandOf(banded.levelEngine(2)).getFrequencyWeight());
  }
}

// The level engine by quality and transient sensitivity; the sensitivity is tested as a
// float, so -0.0 and values below the smallest float are no transient handling.
TEST(VeltraEngine, LevelEnginesByQualityAndSensitivity) {
  enum Kind { PLAIN, NOISE, TR, TRX };
  struct Case {
    int quality;
    double sensitivity;
    Kind kind;
    bool randomize;
    int minAnchorFrames;  // -1: the engine has none of its own
    double engineSensitivity;
  };
  const Case cases[] = {
      {2, 0.5, PLAIN, false, 0, 0.0},     {3, 0.0, NOISE, false, 2, 0.0},  {3, -0.0, NOISE, false, 2, 0.0},
      {3, 1e-46, NOISE, false, 2, 0.0},   {3, 0.5, TR, false, -1, 0.5},     {4, 0.0, NOISE, true, 2, 0.0},
      {4, 0.5, TRX, true, 2, 0.5},        {5, 0.0, NOISE, true, 3, 0.0},   {5, 1.0, TRX, true, 3, 0.85},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("quality " + std::to_string(c.quality) + ", sensitivity " + std::to_string(c.sensitivity));
    VeltraEngine engine(1.0, c.quality, c.sensitivity);
    engine.startProcessing(Info(1));
    EXPECT_EQ(c.sensitivity, engine.getTransientSensitivity());
    for (int l = 0; l < engine.getLevelCount(); ++l) {
      const fourier::IShellHeapEngine& level = engine.levelEngine(l);
      switch (c.kind) {
        case PLAIN:
          EXPECT_NE(nullptr, dynamic_cast<const fourier::ShellHeapEngine*>(&level));
          continue;
        case NOISE:
          EXPECT_NE(nullptr, dynamic_cast<const fourier::ShellHeapNoiseEngine*>(&level));
          break;
        case TR: {
          const auto* tr = dynamic_cast<const fourier::ShellHeapTrNoiseEngine*>(&level);
          ASSERT_NE(nullptr, tr);
          EXPECT_EQ(c.engineSensitivity, tr->getSensitivity());
          break;
        }
        case TRX: {
          const auto* trx = dynamic_cast<const fourier::ShellHeapTrxNoiseEngine*>(&level);
          ASSERT_NE(nullptr, trx);
          EXPECT_EQ(c.engineSensitivity, trx->getSensitivity());
          break;
        }
      }
      EXPECT_EQ(c.randomize, bandOf(level).isRandomize());
      if (c.minAnchorFrames >= 0) {
        EXPECT_EQ(c.minAnchorFrames, bandOf(level).getMinAnchorFrames());
      }
    }
  }
}

// Each level's spectral latency is its heap engine's delay rounded: nothing for the plain and
// noise engines, one output hop of the level (FFT size / overlap) for the transient engines.
TEST(VeltraEngine, FourierLatencyIsTheLevelEngineDelay) {
  struct Case {
    int quality;
    double sensitivity;
    std::vector<int> latencies;
  };
  const Case cases[] = {{2, 0.5, {0}}, {3, 0.0, {0, 0}}, {3, 0.5, {256, 512}}, {4, 0.5, {512, 512, 512}},
                        {5, 0.5, {256, 256, 256, 128}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    VeltraEngine engine(1.5, c.quality, c.sensitivity);
    engine.startProcessing(Info(1));
    for (int l = 0; l < engine.getLevelCount(); ++l) {
      EXPECT_EQ(c.latencies[static_cast<std::size_t>(l)], engine.getFourierLatency(999, l, 0)) << l;
    }
  }
}

TEST(VeltraEngine, LatencyOnTheInputSideIsDividedByTheRatio) {
  VeltraEngine engine(1.6, 3, 0.5);
  engine.startProcessing(Info(2));
  const double output = engine.getLatency(IoDirection::OUTPUT);
  EXPECT_EQ(engine.pyramid()->getOutputLatencyAsDouble(), output);
  EXPECT_EQ(output / 1.6, engine.getLatency(IoDirection::INPUT));
}

// A pulse comes out where the reported latency says: at ratio 1 to within two samples, for
// every quality, for a low pulse and for one on a carrier in the top level's band. The
// transient engines reshape an onset a little, but the frame they hold back (a whole hop, up
// to 1024 samples at the stream rate) must be in the latency.
TEST(VeltraEngine, MeasuredPulseDelayIsTheReportedLatency) {
  const double low = 4000.0;
  const double high = 8000.0;
  const auto lowPulse = pt::gaussianPulse(low, 40.0);
  const auto highPulse = pt::gaussianPulse(high, 40.0, 8000.0);
  const auto signal = [&](int c, int64_t i) { return lowPulse(c, i) + highPulse(c, i); };
  for (int quality : {2, 3, 4, 5}) {
    for (double sensitivity : {0.0, 0.5}) {
      if (quality == 2 && sensitivity > 0.0) {
        continue;
      }
      SCOPED_TRACE("quality " + std::to_string(quality) + ", sensitivity " + std::to_string(sensitivity));
      VeltraEngine engine(1.0, quality, sensitivity);
      Info info(1);
      engine.startProcessing(info);
      const double latency = engine.getLatency(IoDirection::OUTPUT);
      const auto frames = static_cast<int64_t>(high + latency) + 2000;
      const std::vector<float> y = stretchMono(engine, 44100.0, frames, signal, frames);
      const double tolerance = sensitivity > 0.0 ? 8.0 : 2.0;
      EXPECT_NEAR(low + latency, pt::energyCentroidNear(y, low + latency, 1500), tolerance);
      EXPECT_NEAR(high + latency, pt::energyCentroidNear(y, high + latency, 1500), tolerance);
    }
  }
}

// Stretched, a pulse at t0 comes out about ratio × t0 + latency; the long windows of the low
// levels smear it by a few milliseconds.
TEST(VeltraEngine, StretchedPulseLandsAtRatioTimesItsTimePlusLatency) {
  const double t0 = 4000.0;
  for (int quality : {2, 3, 4, 5}) {
    for (double ratio : {0.5, 2.0}) {
      SCOPED_TRACE("quality " + std::to_string(quality) + ", ratio " + std::to_string(ratio));
      VeltraEngine engine(ratio, quality, 0.0);
      engine.startProcessing(Info(1));
      const double expected = t0 * ratio + engine.getLatency(IoDirection::OUTPUT);
      const auto output = static_cast<int64_t>(expected) + 2000;
      const std::vector<float> y =
          stretchMono(engine, 44100.0, static_cast<int64_t>(static_cast<double>(output) / ratio) + 4096,
                      pt::gaussianPulse(t0, 40.0), output);
      ASSERT_GT(static_cast<double>(y.size()), expected + 1500);
      EXPECT_NEAR(expected, pt::energyCentroidNear(y, expected, 1500), 100.0);
    }
  }
}

TEST(VeltraEngine, EverythingButStartFailsBeforeStart) {
  VeltraEngine engine(1.0, 3, 0.5);
  SignalSource source(1, [](int, int64_t) { return 0.0f; });
  AudioBuffer out(1, 2048);
  EXPECT_THROW(engine.getFixedChunkLength(), ploven::common::utils::NullReference);
  EXPECT_THROW(engine.getLatency(IoDirection::OUTPUT), ploven::common::utils::NullReference);
  EXPECT_THROW(engine.beginProcessing(Info(1)), ploven::common::utils::NullReference);
  EXPECT_THROW(engine.process(source, out.view()), ploven::common::utils::NullReference);
  EXPECT_THROW(engine.getFourierLatency(256, 0, 0), ploven::common::utils::NullReference);
  EXPECT_THROW(engine.process(0, std::span<const marlith::math::Cmplx>(), {}), ploven::common::utils::NullReference);
}

TEST(VeltraEngine, QualitiesWithoutAPyramidAreRefused) {
  for (int quality : {-1, 0, 1, 6}) {
    VeltraEngine engine(1.0, quality, 0.5);
    EXPECT_THROW(engine.startProcessing(Info(1)), ploven::common::utils::InvalidArgument) << quality;
    EXPECT_EQ(nullptr, engine.pyramid());
  }
}

// Channels share the phases of their mix but nothing else: an anti-phase pair comes out exactly
// negated, and a silent channel beside a loud one stays exactly silent. The anti-phase pair
// cancels in the mix, so the phase engines and the transient detector see no power at all;
// the quality-3 transient engine must still let the channels through.
TEST(VeltraEngine, ChannelsStayApart) {
  const auto signal = [](int, int64_t i) {
    return 0.3f * vrex::stft::testing::noise(0, i) +
           0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / 44100.0));
  };
  struct Case {
    int quality;
    bool antiPhase;
    double sensitivity;
  };
  const Case cases[] = {{3, true, 0.0}, {3, true, 0.5}, {3, false, 0.5}, {4, true, 0.5}, {4, false, 0.5}};
  for (const Case& tc : cases) {
    const bool antiPhase = tc.antiPhase;
    SCOPED_TRACE("quality " + std::to_string(tc.quality) + (antiPhase ? ", anti-phase" : ", one silent") +
                 ", sensitivity " + std::to_string(tc.sensitivity));
    VeltraEngine engine(1.5, tc.quality, tc.sensitivity);
    const Info info(2);
    engine.startProcessing(info);
    engine.beginProcessing(info);
    SignalSource source(2, [&](int c, int64_t i) {
      return c == 0 ? signal(c, i) : (antiPhase ? -signal(c, i) : 0.0f);
    });
    AudioBuffer out(2, engine.getFixedChunkLength());
    double energy = 0.0;
    for (int chunk = 0; chunk < 8; ++chunk) {
      engine.process(source, out.view());
      for (std::size_t i = 0; i < out[0].size(); ++i) {
        energy += static_cast<double>(out[0][i]) * out[0][i];
        ASSERT_EQ(antiPhase ? -out[0][i] : 0.0f, out[1][i]) << "chunk " << chunk << " frame " << i;
      }
    }
    EXPECT_GT(energy, 1.0);
  }
}

// With the real-time flag on, once the first chunks have made the fork, grown its shared
// buffer to the spread of its readers and filled the pools, processing allocates nothing in
// the plain, the quarter-rate and the internal-rate pyramid, transient engines included.
TEST(VeltraEngine, ProcessingAllocatesNothingInRealtimeMode) {
  marlith::utils::GlobalSettings::realtimeFlag.set(true);
  for (int quality : {2, 3, 5}) {
    SCOPED_TRACE(quality);
    const int channels = quality <= 3 ? 2 : 1;
    VeltraEngine engine(1.37, quality, 0.5);
    Info info(channels);
    engine.startProcessing(info);
    engine.beginProcessing(info);
    SignalSource source(channels, [](int c, int64_t i) { return 0.5f * vrex::stft::testing::noise(c, i); });
    AudioBuffer out(channels, engine.getFixedChunkLength());
    // The fork's buffer grows to the spread of its readers, and its pool makes the first
    // buffers of each new read length, within the first 17 chunks here.
    for (int i = 0; i < 20; ++i) {
      engine.process(source, out.view());
    }
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 6; ++i) {
      engine.process(source, out.view());
    }
    EXPECT_EQ(counter.count(), 0u);
  }
  marlith::utils::GlobalSettings::realtimeFlag.set(false);
}

namespace {
uint64_t hashOf(const std::vector<float>& y) {
  uint64_t h = 1469598103934665603ull;
  for (float f : y) {
    h = (h ^ std::bit_cast<uint32_t>(f)) * 1099511628211ull;
  }
  return h;
}
}  // namespace

// Random phases and transient decisions start from fixed seeds: the same input gives the
// same bits, and a different input does not.
TEST(VeltraEngine, SameInputGivesBitIdenticalOutput) {
  const auto signal = [](int c, int64_t i) {
    return 0.3f * vrex::stft::testing::noise(c, i) +
           0.3f * static_cast<float>(std::sin(2 * M_PI * 330.0 * static_cast<double>(i) / 44100.0)) +
           (i % 9000 == 3000 ? 0.8f : 0.0f);
  };
  // Quality 4 runs the randomising transient engine that quality 5 also uses.
  for (int quality : {4}) {
    SCOPED_TRACE(quality);
    std::vector<uint64_t> hashes;
    for (int run = 0; run < 3; ++run) {
      VeltraEngine engine(1.37, quality, 0.5);
      const float nudge = run < 2 ? 0.0f : 0.1f;
      const auto input = [&](int c, int64_t i) { return signal(c, i) + (i == 1000 ? nudge : 0.0f); };
      hashes.push_back(hashOf(stretchMono(engine, 44100.0, 12000, input, 16000)));
    }
    EXPECT_EQ(hashes[0], hashes[1]);
    EXPECT_NE(hashes[0], hashes[2]);
  }
}
