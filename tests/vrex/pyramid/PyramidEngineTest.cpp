#include "vrex/pyramid/PyramidEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "ploven/common/utils/Exceptions.h"
#include "vrex/pyramid/PyramidTestSupport.h"
#include "vrex/spec/FourierSpec.h"
#include "vrex/stft/StftTestSupport.h"
#include "vrex/utils/resample/ResampledStftEngine.h"

using ploven::common::AudioBuffer;
using vrex::pyramid::PyramidEngine;
using vrex::pyramid::PyramidLevelLatency;
using vrex::stft::testing::SignalSource;
using Info = vrex::stft::testing::TestInfo;

namespace {

// Leaves every frame as analysed and records the level of each, in order.
class RecordingOwner final : public vrex::base::IPyramidOwner {
 public:
  void process(int level, std::span<const marlith::math::Cmplx>,
               const ploven::common::PlanarView<marlith::math::Cmplx>&) override {
    levels.push_back(level);
  }
  std::vector<int> levels;
};

// Answers every level's latency with a value of its own and records the questions.
class LevelLatency final : public vrex::spec::IFourierLatency {
 public:
  int getFourierLatency(int hop, int level, int reserved) override {
    asked.push_back({hop, level, reserved});
    return 100 * (level + 1);
  }
  std::vector<std::vector<int>> asked;
};

std::shared_ptr<vrex::spec::FourierSpec> topSpec(const std::vector<int>& resolutions, float overlap,
                                                 std::vector<double> splitFreqs,
                                                 vrex::spec::IFourierLatency* latency = nullptr) {
  auto spec = std::make_shared<vrex::spec::FourierSpec>();
  spec->setLatency(latency);
  spec->setPyramidResolutions(resolutions);
  spec->setOverlap(overlap);
  spec->setSplitFreqs(std::move(splitFreqs));
  return spec;
}

// The layout of quality 3 at 44.1 kHz: a quarter-rate level of FFT 1024 and a full-rate one of 2048.
std::unique_ptr<PyramidEngine> quality3Layout(double ratio, vrex::spec::IFourierLatency* latency = nullptr) {
  return std::make_unique<PyramidEngine>(std::vector<int>{4, 1}, topSpec({4096, 2048}, 4.0f, {2222.2265625}, latency),
                                         ratio, 4, 1, 3);
}

// Runs a started pyramid over `input` until the output ends or `wanted` frames have come.
std::vector<std::vector<float>> run(PyramidEngine& pyramid, const Info& info, SignalSource& input,
                                    vrex::base::IPyramidOwner& owner, std::size_t wanted) {
  pyramid.beginProcessing(info);
  const int channels = info.getNumberOfChannels();
  AudioBuffer out(channels, pyramid.getFixedChunkLength());
  std::vector<std::vector<float>> y(static_cast<std::size_t>(channels));
  while (y[0].size() < wanted) {
    const int n = pyramid.process(input, owner, out.view());
    for (int c = 0; c < channels; ++c) {
      y[static_cast<std::size_t>(c)].insert(y[static_cast<std::size_t>(c)].end(), out[c].begin(), out[c].begin() + n);
    }
    if (n < out.frames()) {
      break;
    }
  }
  return y;
}

}  // namespace

// Quality 3 at 44.1 kHz: the decimated level's 2048 is the pyramid chunk, so level 0 runs once
// and level 1 (hop 512) four times per chunk, and every chunk hands over all of level 0's
// frames before level 1's. The splitter takes 16 hops of 128.
TEST(PyramidEngine, Quality3LayoutRunsEachLevelByItsChunk) {
  const Info info(2);
  const auto pyramid = quality3Layout(1.0);
  pyramid->startProcessing(info);
  EXPECT_EQ(2, pyramid->getLevels());
  EXPECT_EQ(2048, pyramid->getFixedChunkLength());
  EXPECT_EQ(0, pyramid->getMaxChunkLevel());
  EXPECT_EQ(2048, pyramid->getLevelChunk(0));
  EXPECT_EQ(512, pyramid->getLevelChunk(1));
  EXPECT_NE(nullptr, dynamic_cast<vrex::utils::resample::ResampledStftEngine*>(&pyramid->levelEngine(0)));
  EXPECT_EQ(nullptr, dynamic_cast<vrex::utils::resample::ResampledStftEngine*>(&pyramid->levelEngine(1)));
  ASSERT_NE(nullptr, pyramid->splitter());
  EXPECT_EQ(512, pyramid->splitter()->getFftSize());
  EXPECT_EQ(128, pyramid->splitter()->getHopSize());
  EXPECT_EQ(16, pyramid->splitter()->getHopsPerChunk());

  pyramid->beginProcessing(info);
  SignalSource source(2, vrex::stft::testing::noise);
  RecordingOwner owner;
  AudioBuffer out(2, 2048);
  int levelZeroFrames = 0;
  for (int chunk = 0; chunk < 8; ++chunk) {
    owner.levels.clear();
    EXPECT_EQ(2048, pyramid->process(source, owner, out.view()));
    EXPECT_TRUE(std::is_sorted(owner.levels.begin(), owner.levels.end())) << chunk;
    EXPECT_EQ(4, std::count(owner.levels.begin(), owner.levels.end(), 1)) << chunk;
    levelZeroFrames += static_cast<int>(std::count(owner.levels.begin(), owner.levels.end(), 0));
  }
  // Level 0's hop is 256 at a quarter rate, 1024 at the stream's: two frames per chunk on average.
  EXPECT_NEAR(16, levelZeroFrames, 1);
  ASSERT_NE(nullptr, pyramid->fork());
  EXPECT_EQ(3, pyramid->fork()->getReaderCount());
  EXPECT_EQ("PyramidEngine", pyramid->fork()->getName());
}

// Every level is delayed up to the slowest, so that all share one latency; the level spec's
// latency provider answers for its own level.
TEST(PyramidEngine, LevelsAreAlignedToTheSlowestLevel) {
  for (double ratio : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    LevelLatency provider;
    auto pyramid = std::make_unique<PyramidEngine>(std::vector<int>{4, 2, 1},
                                                   topSpec({8192, 4096, 2048}, 4.0f, {1720.0, 6000.0}, &provider),
                                                   ratio, 8, 1, 4);
    pyramid->startProcessing(Info(1));
    int largest = 0;
    for (int l = 0; l < 3; ++l) {
      largest = std::max(largest, pyramid->levelEngine(l).getLatency());
    }
    int undelayed = 0;
    for (int l = 0; l < 3; ++l) {
      EXPECT_EQ(largest, pyramid->levelEngine(l).getLatency() + pyramid->getLevelDelay(l)) << l;
      undelayed += pyramid->getLevelDelay(l) == 0 ? 1 : 0;
    }
    EXPECT_GE(undelayed, 1);
    EXPECT_EQ(static_cast<double>(largest + pyramid->splitter()->getLatency()), pyramid->getOutputLatencyAsDouble());
    // Each level asks for its own level; the pyramid passes 0 as the third argument.
    for (const auto& question : provider.asked) {
      EXPECT_EQ(0, question[2]);
    }
    ASSERT_FALSE(provider.asked.empty());
  }
}

TEST(PyramidEngine, LevelLatencyAsksTheTopProviderForItsOwnLevel) {
  LevelLatency provider;
  PyramidEngine withProvider({1}, topSpec({1024}, 4.0f, {}, &provider), 1.0, 2, 1, 3);
  EXPECT_EQ(300, PyramidLevelLatency(withProvider, 2).getFourierLatency(77, 0, 5));
  ASSERT_EQ(1u, provider.asked.size());
  EXPECT_EQ((std::vector<int>{77, 2, 0}), provider.asked[0]);
  PyramidEngine without({1}, topSpec({1024}, 4.0f, {}), 1.0, 2, 1, 3);
  EXPECT_EQ(0, PyramidLevelLatency(without, 1).getFourierLatency(77, 1, 0));
}

// One level: no compensation, every frame reaches the owner as level 0, and the result is
// that level's frame count.
TEST(PyramidEngine, OneLevelHasNoCompensationAndCountsItsOwnFrames) {
  const Info info(1);
  PyramidEngine pyramid({1}, topSpec({4096}, 4.0f, {}), 1.5, 2, 1, 3);
  pyramid.startProcessing(info);
  EXPECT_EQ(1024, pyramid.getFixedChunkLength());
  EXPECT_EQ(0, pyramid.getLevelDelay(0));
  SignalSource source(1, vrex::stft::testing::noise, 3000);
  RecordingOwner owner;
  const auto y = run(pyramid, info, source, owner, 100000);
  // 3000 input frames stretched by 1.5.
  EXPECT_EQ(4500u, y[0].size());
  EXPECT_EQ(std::vector<int>(owner.levels.size(), 0), owner.levels);
}

TEST(PyramidEngine, EqualChunksMakeTheFirstSuchLevelTheLongest) {
  PyramidEngine pyramid({1, 1}, topSpec({1024, 1024}, 4.0f, {5000.0}), 1.0, 4, 1, 3);
  pyramid.startProcessing(Info(1));
  EXPECT_EQ(0, pyramid.getMaxChunkLevel());
  EXPECT_EQ(256, pyramid.getFixedChunkLength());
}

// Unprocessed, the pyramid gives back its input: every level band-limits a delayed copy, the
// compensation lines line them up and the splitter joins the bands. Any misalignment between
// levels, or a latency off by a sample, shows as a large error against the delayed input.
TEST(PyramidEngine, UnprocessedOutputIsTheInputDelayedByTheLatency) {
  struct Case {
    std::vector<int> decimations;
    std::vector<int> resolutions;
    std::vector<double> splitFreqs;
    int splitterOverlap;
  };
  const Case cases[] = {{{4, 1}, {4096, 2048}, {2222.2265625}, 4},
                        {{4, 2, 1}, {8192, 4096, 2048}, {1720.0, 6000.0}, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.decimations.size());
    const Info info(2);
    PyramidEngine pyramid(c.decimations, topSpec(c.resolutions, 4.0f, c.splitFreqs), 1.0, c.splitterOverlap, 1, 3);
    pyramid.startProcessing(info);
    const auto latency = static_cast<std::size_t>(pyramid.getOutputLatencyAsDouble());
    const auto signal = [](int ch, int64_t i) {
      return 0.3f * static_cast<float>(std::sin(2 * M_PI * (300.0 + 200.0 * ch) * static_cast<double>(i) / 44100.0)) +
             0.2f * static_cast<float>(std::sin(2 * M_PI * 7000.0 * static_cast<double>(i) / 44100.0)) +
             0.1f * vrex::stft::testing::noise(ch, i);
    };
    SignalSource source(2, signal, 40000);
    RecordingOwner owner;
    const auto y = run(pyramid, info, source, owner, 40000);
    ASSERT_EQ(40000u, y[0].size());
    for (int ch = 0; ch < 2; ++ch) {
      double error = 0.0;
      double energy = 0.0;
      for (std::size_t i = latency + 8192; i < 40000; ++i) {
        const double expected = signal(ch, static_cast<int64_t>(i - latency));
        const double d = y[static_cast<std::size_t>(ch)][i] - expected;
        error += d * d;
        energy += expected * expected;
      }
      // The decimated levels come back by sample and hold, whose droop and half-hold shift
      // near the crossovers keep the error at about -21 dB; one sample of misalignment at
      // 7 kHz alone would bring it to about -5 dB.
      EXPECT_LT(10 * std::log10(error / energy), -18.0) << "channel " << ch;
    }
  }
}

TEST(PyramidEngine, MisconfigurationsFail) {
  using ploven::common::utils::ArithmeticError;
  using ploven::common::utils::OutOfRange;
  PyramidEngine fewerDecimations({4}, topSpec({4096, 2048}, 4.0f, {2000.0}), 1.0, 4, 1, 3);
  EXPECT_THROW(fewerDecimations.startProcessing(Info(1)), OutOfRange);
  PyramidEngine emptyLevel({4}, topSpec({2}, 4.0f, {}), 1.0, 2, 1, 3);
  EXPECT_THROW(emptyLevel.startProcessing(Info(1)), ArithmeticError);

  const Info info(1);
  const auto pyramid = quality3Layout(1.0);
  pyramid->startProcessing(info);
  pyramid->beginProcessing(info);
  EXPECT_THROW(pyramid->process(std::span<const marlith::math::Cmplx>(), {}),
               ploven::common::utils::NullReference);
  SignalSource source(1, vrex::stft::testing::noise);
  RecordingOwner owner;
  AudioBuffer tooLong(1, 4096);
  EXPECT_THROW(pyramid->process(source, owner, tooLong.view()), OutOfRange);
}

namespace {

// The pyramid of quality 5, with queues for `aheadChunks` chunks of its full-rate levels.
class RunAheadPyramid final : public PyramidEngine {
 public:
  RunAheadPyramid(double ratio, int aheadChunks)
      : PyramidEngine(std::vector<int>{4, 2, 1, 1}, topSpec({16384, 8192, 4096, 2048}, 16.0f, {1720.0, 6000.0, 10000.0}),
                      ratio, 8, 2, 4) {
    setRunAheadChunks(aheadChunks);
  }
};

// Rewrites each level's frames by a gain that follows the level's own frame count, so that a
// frame taken out of its level's order changes the output.
class CountingOwner final : public vrex::base::IPyramidOwner {
 public:
  void process(int level, std::span<const marlith::math::Cmplx>,
               const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) override {
    int& count = frames[static_cast<std::size_t>(level)];
    const float gain = 1.0f + 0.125f * static_cast<float>(count % 5);
    ++count;
    for (int c = 0; c < spectra.channels(); ++c) {
      for (marlith::math::Cmplx& bin : spectra.channel(c)) {
        bin.re *= gain;
        bin.im *= gain;
      }
    }
  }
  std::vector<int> frames = std::vector<int>(4, 0);
};

// The frames of each process call and the source's reads (frames asked) made during it.
struct Trace {
  std::vector<std::vector<float>> output;
  std::vector<std::vector<int64_t>> readsPerCall;
  std::vector<int> levelFrames;
  int64_t aheadWork = 0;
};

Trace runWithBudgets(int aheadChunks, const std::vector<double>& budgetsInChunks) {
  const Info info(2);
  RunAheadPyramid pyramid(1.5, aheadChunks);
  pyramid.startProcessing(info);
  pyramid.beginProcessing(info);
  SignalSource source(2, vrex::stft::testing::noise, 60000);
  CountingOwner owner;
  AudioBuffer out(2, pyramid.getFixedChunkLength());
  Trace trace;
  trace.output.resize(2);
  for (std::size_t call = 0; call < 50; ++call) {
    const int64_t before = source.requested();
    const int n = pyramid.process(source, owner, out.view());
    const double budget = budgetsInChunks[call % budgetsInChunks.size()];
    trace.aheadWork +=
        pyramid.runAhead(owner, static_cast<int64_t>(budget * static_cast<double>(pyramid.getChunkCost())));
    trace.readsPerCall.push_back({source.requested() - before, source.calls()});
    for (int c = 0; c < 2; ++c) {
      trace.output[static_cast<std::size_t>(c)].insert(trace.output[static_cast<std::size_t>(c)].end(), out[c].begin(),
                                                       out[c].begin() + n);
    }
  }
  trace.levelFrames = owner.frames;
  return trace;
}

}  // namespace

// Runs made ahead are the runs later chunks would make: the same output bits, the same frames
// per level, and the source read at the same calls for the same lengths, whatever the budgets.
// The stream ends half-way, so the queues also meet the end of the input.
TEST(PyramidEngine, RunsMadeAheadLeaveOutputAndSourceReadsAsTheyWere) {
  const Trace plain = runWithBudgets(0, {1.0});
  EXPECT_EQ(0, plain.aheadWork);
  for (const std::vector<double>& budgets :
       std::vector<std::vector<double>>{{0.5}, {0.0, 0.7, 0.05, 3.0}, {100.0}, {0.3, 0.0}}) {
    SCOPED_TRACE(budgets.size());
    const Trace ahead = runWithBudgets(2, budgets);
    EXPECT_GT(ahead.aheadWork, 0);
    EXPECT_EQ(plain.readsPerCall, ahead.readsPerCall);
    EXPECT_EQ(plain.levelFrames, ahead.levelFrames);
    for (std::size_t c = 0; c < 2; ++c) {
      ASSERT_EQ(plain.output[c].size(), ahead.output[c].size());
      EXPECT_EQ(0, std::memcmp(plain.output[c].data(), ahead.output[c].data(), plain.output[c].size() * sizeof(float)));
    }
  }
}

// Nothing runs ahead before the first chunk, nor in a pyramid without queues.
TEST(PyramidEngine, RunAheadNeedsQueuesAndAFirstChunk) {
  const Info info(1);
  RunAheadPyramid withQueues(1.0, 2);
  withQueues.startProcessing(info);
  withQueues.beginProcessing(info);
  RecordingOwner owner;
  EXPECT_EQ(0, withQueues.runAhead(owner, 1 << 30));
  SignalSource source(1, vrex::stft::testing::noise);
  AudioBuffer out(1, withQueues.getFixedChunkLength());
  withQueues.process(source, owner, out.view());
  owner.levels.clear();
  EXPECT_GT(withQueues.runAhead(owner, 1 << 30), 0);
  // Only the full-rate levels 2 and 3 run ahead, at most two chunks of each.
  EXPECT_EQ(std::count(owner.levels.begin(), owner.levels.end(), 2) +
                std::count(owner.levels.begin(), owner.levels.end(), 3),
            static_cast<std::ptrdiff_t>(owner.levels.size()));
  EXPECT_LE(std::count(owner.levels.begin(), owner.levels.end(), 3), 2 * 16);

  const auto plain = quality3Layout(1.0);
  plain->startProcessing(info);
  plain->beginProcessing(info);
  AudioBuffer out3(1, plain->getFixedChunkLength());
  plain->process(source, owner, out3.view());
  EXPECT_EQ(0, plain->runAhead(owner, 1 << 30));
}
