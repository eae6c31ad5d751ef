#include "vrex/utils/resample/ResampledPyramidEngine.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "vrex/pyramid/PyramidTestSupport.h"
#include "vrex/spec/FourierSpec.h"
#include "vrex/stft/StftTestSupport.h"
#include "vrex/utils/resample/ResampledStftEngine.h"

using ploven::common::AudioBuffer;
using ploven::common::AudioStreamFormat;
using vrex::stft::testing::SignalSource;
using vrex::utils::resample::ResampledPyramidEngine;
using vrex::utils::resample::ResampledStftEngine;
using Info = vrex::stft::testing::TestInfo;
namespace pt = vrex::pyramid::testing;

namespace {

class IdentityOwner final : public vrex::base::IPyramidOwner {
 public:
  void process(int, std::span<const marlith::math::Cmplx>,
               const ploven::common::PlanarView<marlith::math::Cmplx>&) override {}
};

// The pyramid of quality 4 at 44.1 kHz: 0.12 s of input in 8192 samples at the internal rate.
constexpr double kFactor = 0.64599609375;

std::unique_ptr<ResampledPyramidEngine> quality4Layout(double ratio, int resamplerType, double factor = kFactor) {
  auto spec = std::make_shared<vrex::spec::FourierSpec>();
  spec->setPyramidResolutions({8192, 4096, 2048});
  spec->setOverlap(4.0f);
  spec->setSplitFreqs(std::vector<double>{1720.0, 6000.0});
  return std::make_unique<ResampledPyramidEngine>(std::vector<int>{4, 2, 1}, spec, ratio, 8, 1, resamplerType, factor);
}

}  // namespace

// The outer conversions stop at quality 3; the decimated levels keep the pyramid's own type.
TEST(ResampledPyramidEngine, OuterSidesUseAtMostQuality3) {
  for (int type : {2, 3, 4}) {
    SCOPED_TRACE(type);
    const auto pyramid = quality4Layout(1.0, type);
    pyramid->startProcessing(Info(1));
    EXPECT_EQ(std::min(type, 3), pyramid->getOuterResamplerType());
    for (int l : {0, 1}) {
      const auto* level = dynamic_cast<ResampledStftEngine*>(&pyramid->levelEngine(l));
      ASSERT_NE(nullptr, level);
      EXPECT_EQ(type, level->getResamplerType());
    }
  }
}

// The pyramid runs at the stream rate divided by the factor (narrowed to float on the way), and
// its chunk, counted there, is the chunk at the stream rate too.
TEST(ResampledPyramidEngine, ThePyramidRunsAtTheInternalRate) {
  const auto pyramid = quality4Layout(1.5, 4);
  pyramid->startProcessing(Info(2, 44100.0));
  EXPECT_EQ(44100.0 / static_cast<double>(static_cast<float>(kFactor)), pyramid->getSampleRate());
  EXPECT_EQ(2048, pyramid->getFixedChunkLength());
  EXPECT_EQ((AudioStreamFormat{44100.0, 2, 16}), pyramid->lazySource()->getAudioFormat());
  EXPECT_EQ((AudioStreamFormat{44100.0, 2, 16}), pyramid->processedSource()->getAudioFormat());
}

// The latency is not rounded: the outer converters' delays, scaled by the ratio and the factor,
// leave a fraction. A pulse comes out exactly there.
TEST(ResampledPyramidEngine, LatencyKeepsItsFractionAndIsTheMeasuredDelay) {
  const double t0 = 6000.0;
  for (double factor : {kFactor, 0.9375}) {
    SCOPED_TRACE(factor);
    const Info info(1);
    const auto pyramid = quality4Layout(1.0, 4, factor);
    pyramid->startProcessing(info);
    const double latency = pyramid->getOutputLatencyAsDouble();
    EXPECT_NE(std::floor(latency), latency);
    EXPECT_GT(latency, pyramid->PyramidEngine::getOutputLatencyAsDouble() * factor);
    pyramid->beginProcessing(info);
    SignalSource source(1, pt::gaussianPulse(t0, 40.0), 30000);
    IdentityOwner owner;
    AudioBuffer out(1, pyramid->getFixedChunkLength());
    std::vector<float> y;
    while (y.size() < static_cast<std::size_t>(t0 + latency) + 2000) {
      const int n = pyramid->process(source, owner, out.view());
      y.insert(y.end(), out[0].begin(), out[0].begin() + n);
    }
    EXPECT_NEAR(t0 + latency, pt::energyCentroid(y, 1000), 1.5);
  }
}

// The end of the input reaches the caller through both converters as a short read.
TEST(ResampledPyramidEngine, EndOfInputEndsTheOutput) {
  const Info info(1);
  const auto pyramid = quality4Layout(1.5, 4);
  pyramid->startProcessing(info);
  pyramid->beginProcessing(info);
  const int64_t frames = 10000;
  SignalSource source(1, vrex::stft::testing::noise, frames);
  IdentityOwner owner;
  AudioBuffer out(1, pyramid->getFixedChunkLength());
  int64_t total = 0;
  int n = 0;
  do {
    n = pyramid->process(source, owner, out.view());
    total += n;
  } while (n == out.frames());
  EXPECT_EQ(0, pyramid->process(source, owner, out.view()));
  EXPECT_NEAR(static_cast<double>(frames) * 1.5, static_cast<double>(total), 8.0);
}
