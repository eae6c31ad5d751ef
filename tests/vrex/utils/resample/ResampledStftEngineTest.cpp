#include "vrex/utils/resample/ResampledStftEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ploven/common/utils/Exceptions.h"
#include "vrex/pyramid/PyramidTestSupport.h"
#include "vrex/spec/FourierSpec.h"
#include "vrex/stft/StftTestSupport.h"

using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::AudioStreamFormat;
using vrex::stft::testing::SignalSource;
using vrex::utils::resample::ResampledStftEngine;
using Info = vrex::stft::testing::TestInfo;
namespace pt = vrex::pyramid::testing;

namespace {

// Leaves every frame as analysed and counts the frames.
class IdentityProcessor final : public vrex::base::IFourierProcessor {
 public:
  void process(std::span<const marlith::math::Cmplx>,
               const ploven::common::PlanarView<marlith::math::Cmplx>&) override {
    ++frames;
  }
  int frames = 0;
};

class FixedLatency final : public vrex::spec::IFourierLatency {
 public:
  explicit FixedLatency(int samples) : m_samples(samples) {}
  int getFourierLatency(int, int, int) override { return m_samples; }

 private:
  int m_samples;
};

std::shared_ptr<vrex::spec::FourierSpec> levelSpec(int fftSize, float overlap,
                                                   vrex::spec::IFourierLatency* latency = nullptr) {
  auto spec = std::make_shared<vrex::spec::FourierSpec>();
  spec->setBaseResolution(static_cast<double>(fftSize));
  spec->setOverlap(overlap);
  spec->setLatency(latency);
  return spec;
}

std::unique_ptr<ResampledStftEngine> started(int decimation, double ratio, int resamplerType, int fftSize,
                                             const Info& info, vrex::spec::IFourierLatency* latency = nullptr) {
  auto engine = std::make_unique<ResampledStftEngine>(decimation, ratio, resamplerType);
  engine->setSpecs(levelSpec(fftSize, 4.0f, latency));
  engine->startProcessing(info);
  return engine;
}

}  // namespace

TEST(ResampledStftEngine, ChunkIs2048AtEveryDecimationResolutionAndRatio) {
  for (int decimation : {2, 4}) {
    for (int fftSize : {512, 1024, 4096}) {
      for (double ratio : {0.5, 1.0, 1.7}) {
        const auto engine = started(decimation, ratio, 3, fftSize, Info(1));
        EXPECT_EQ(2048, engine->getFixedChunkLength()) << decimation << " " << fftSize << " " << ratio;
        EXPECT_EQ(fftSize / 4, engine->inner().getFixedChunkLength());
      }
    }
  }
}

// The hop is the inner engine's, counted at the reduced rate: output hop / ratio of the level.
TEST(ResampledStftEngine, InputHopIsCountedAtTheReducedRate) {
  const std::pair<double, int> cases[] = {{2.0, 128}, {1.0, 256}, {0.5, 512}};
  for (const auto& [ratio, hop] : cases) {
    const Info info(1);
    const auto engine = started(4, ratio, 3, 1024, info);
    engine->beginProcessing(info);
    SignalSource source(1, vrex::stft::testing::noise);
    IdentityProcessor processor;
    AudioBuffer out(1, 2048);
    EXPECT_EQ(0, engine->getCurrentInputHopSize());
    engine->process(source, processor, out.view());
    EXPECT_EQ(hop, engine->getCurrentInputHopSize()) << ratio;
    EXPECT_EQ(engine->inner().getCurrentInputHopSize(), engine->getCurrentInputHopSize());
    // 2048 frames at the stream rate are 512 at a quarter of it: two inner hops of 256.
    EXPECT_EQ(2, processor.frames);
  }
}

// The inner latency and the output side's delay scale by d, the input side's (13 taps at
// type 3, 40 at type 4, in stream-rate input samples) by the stretch ratio.
TEST(ResampledStftEngine, LatencyScalesTheInnerByTheDecimationAndTheInputSideByTheRatio) {
  // Inner latency N - H + provider + N/2 (ratio - 1): 1024 - 256 + 256 at ratio 1, and
  // 2048 - 512 + 440 + 1024 at ratio 2.
  FixedLatency quarterHop(256);
  const auto d4 = started(4, 1.0, 3, 1024, Info(1), &quarterHop);
  EXPECT_EQ(1024, d4->inner().getLatency());
  EXPECT_EQ(13.0, d4->inputResampler()->getLatency());
  EXPECT_EQ(0.0, d4->outputResampler()->getLatency());
  EXPECT_EQ(4109, d4->getLatency());

  FixedLatency odd(440);
  const auto d2 = started(2, 2.0, 4, 2048, Info(2), &odd);
  EXPECT_EQ(3000, d2->inner().getLatency());
  EXPECT_EQ(6080, d2->getLatency());
}

TEST(ResampledStftEngine, FormatsBeforeTheFirstProcess) {
  const auto engine = started(4, 1.5, 3, 1024, Info(2, 48000.0));
  EXPECT_EQ((AudioStreamFormat{48000.0, 2, 16}), engine->lazySource()->getAudioFormat());
  EXPECT_EQ((AudioStreamFormat{12000.0, 2, 16}), engine->processedSource()->getAudioFormat());
}

TEST(ResampledStftEngine, ReducedRateSettingsAreMadeOnce) {
  ResampledStftEngine engine(4, 1.0, 3);
  EXPECT_EQ(11025.0, engine.resampledInfo(Info(2, 44100.0)).getSampleRate());
  EXPECT_EQ(2, engine.resampledInfo(Info(2, 44100.0)).getNumberOfChannels());
  EXPECT_EQ(11025.0, engine.resampledInfo(Info(1, 96000.0)).getSampleRate());
  EXPECT_EQ(2, engine.resampledInfo(Info(1, 96000.0)).getNumberOfChannels());
}

// Unprocessed frames come back as the input, band-limited and delayed by exactly the
// reported latency; sample and hold adds its half-hold of (d - 1) / 2 samples.
TEST(ResampledStftEngine, MeasuredPulseDelayIsTheLatency) {
  const double t0 = 9000.0;
  for (int decimation : {2, 4}) {
    for (int type : {3, 4}) {
      SCOPED_TRACE(std::to_string(decimation) + " type " + std::to_string(type));
      const Info info(1);
      const auto engine = started(decimation, 1.0, type, 1024, info);
      engine->beginProcessing(info);
      SignalSource source(1, pt::gaussianPulse(t0, 40.0), 30000);
      IdentityProcessor processor;
      AudioBuffer out(1, 2048);
      std::vector<float> y;
      while (y.size() < 24000) {
        const int n = engine->process(source, processor, out.view());
        y.insert(y.end(), out[0].begin(), out[0].begin() + n);
      }
      const double expected = t0 + engine->getLatency() + (decimation - 1) / 2.0;
      EXPECT_NEAR(expected, pt::energyCentroid(y, 1000), 1.0);
    }
  }
}

// A read of another length than one inner hop runs the inner engine once on a block of its
// own and hands out the valid frames, zeros after them.
TEST(ResampledStftEngine, ProcessedSourceServesOtherLengthsFromOneHop) {
  const Info info(2);
  const auto engine = started(2, 1.0, 3, 512, info);
  engine->beginProcessing(info);
  SignalSource source(2, [](int c, int64_t i) { return 0.25f + 0.01f * static_cast<float>(c + i % 7); });
  IdentityProcessor processor;
  AudioBuffer out(2, 2048);
  engine->process(source, processor, out.view());
  const int hop = engine->inner().getFixedChunkLength();
  ASSERT_EQ(128, hop);
  const int before = processor.frames;
  AudioBuffer shorter(2, hop / 2);
  EXPECT_EQ(hop / 2, engine->processedSource()->readSamples(shorter.view()));
  AudioBuffer longer(2, 2 * hop);
  for (int c = 0; c < 2; ++c) {
    std::fill(longer[c].begin(), longer[c].end(), 7.0f);
  }
  EXPECT_EQ(hop, engine->processedSource()->readSamples(longer.view()));
  EXPECT_EQ(before + 2, processor.frames);
  for (int c = 0; c < 2; ++c) {
    EXPECT_NE(0.0f, longer[c][static_cast<std::size_t>(hop - 1)]);
    for (int i = hop; i < 2 * hop; ++i) {
      ASSERT_EQ(0.0f, longer[c][static_cast<std::size_t>(i)]) << i;
    }
  }
}

// The end of the input shows as a short read that reaches the caller: the output runs as far
// as the stretched input, then stops.
TEST(ResampledStftEngine, EndOfInputEndsTheOutput) {
  for (double ratio : {1.0, 1.5}) {
    const Info info(1);
    const auto engine = started(4, ratio, 3, 1024, info);
    engine->beginProcessing(info);
    const int64_t frames = 20000;
    SignalSource source(1, vrex::stft::testing::noise, frames);
    IdentityProcessor processor;
    AudioBuffer out(1, 2048);
    int64_t total = 0;
    int n = 0;
    do {
      n = engine->process(source, processor, out.view());
      total += n;
    } while (n == 2048);
    EXPECT_EQ(0, engine->process(source, processor, out.view()));
    // The inner engine counts whole reduced-rate hops, each held for d samples.
    EXPECT_NEAR(static_cast<double>(frames) * ratio, static_cast<double>(total), 4.0 * ratio + 4.0) << ratio;
  }
}

TEST(ResampledStftEngine, LatencyFailsBeforeStart) {
  ResampledStftEngine engine(2, 1.0, 3);
  EXPECT_THROW(engine.getLatency(), ploven::common::utils::InvalidState);
}
