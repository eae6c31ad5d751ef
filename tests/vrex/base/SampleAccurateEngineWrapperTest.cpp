/*
 * Checks that the wrapper turns an engine that only writes whole chunks into a stream of exactly
 * input length times ratio. The wrapper hands the engine a padded view of the caller's source,
 * which counts the real frames and notes the first short read as the end. From then on the total
 * is known, and the value returned by process is cut to fit it. The two fakes make this visible:
 * the source has no zero samples, so zeros the engine reads are padding, and the engine never
 * stops by itself.
 */
#include "vrex/base/SampleAccurateEngineWrapper.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "ploven/common/utils/Exceptions.h"
#include "support/LogCapture.h"
#include "vrex/stft/StftTestSupport.h"

using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::AudioStreamFormat;
using ploven::common::IMultiChanAudioSource;
using ploven::common::IoDirection;
using vrex::base::IVeltraEngine;
using vrex::base::SampleAccurateEngineWrapper;

namespace {

// A stream of `frames` frames whose samples are frame index + 1 (never 0), then short reads.
class CountingSource final : public IMultiChanAudioSource {
 public:
  CountingSource(int channels, int64_t frames) : m_channels(channels), m_frames(frames) {}
  void close() override { ++closed; }
  AudioStreamFormat getAudioFormat() override { return {44100.0, m_channels, 32}; }
  // Fills only the first n frames and leaves the rest of the block untouched. With 100 frames and
  // a block of 512 it returns 100, then 0 on later calls, so zeros beyond n must come from the
  // wrapper.
  int32_t readSamples(const AudioBlock& buffers) override {
    ++reads;
    const int64_t left = m_frames - m_position;
    const int n = static_cast<int>(std::min<int64_t>(buffers.frames(), std::max<int64_t>(left, 0)));
    for (int c = 0; c < buffers.channels(); ++c) {
      for (int i = 0; i < n; ++i) {
        buffers[c][static_cast<std::size_t>(i)] = static_cast<float>(m_position + i + 1);
      }
    }
    m_position += n;
    return n;
  }
  int reads = 0;
  int closed = 0;

 private:
  int m_channels;
  int64_t m_frames;
  int64_t m_position = 0;
};

// Reads `inputBlock` frames and writes a full chunk of `chunk` frames on every call, forever.
class FakeEngine final : public IVeltraEngine {
 public:
  FakeEngine(int channels, int inputBlock, int chunk) : m_input(channels, inputBlock), m_chunk(chunk) {}
  int32_t getFixedChunkLength() override { return m_chunk; }
  void beginProcessing(const ploven::plugin::IProcessingInfo&) override { ++begun; }
  void startProcessing(const ploven::plugin::IProcessingInfo&) override { ++started; }
  // The two directions differ, so a wrapper that mixed them up would be noticed.
  double getLatency(IoDirection d) override { return d == IoDirection::INPUT ? 12.5 : 25.0; }
  int32_t getMaxReadLength() override { return m_input.frames(); }
  void stopProcessing() override {}
  int64_t getRequiredSamplesBefore(const ploven::plugin::IProcessingInfo&) override { return 0; }
  int64_t getRequiredSamplesAfter(const ploven::plugin::IProcessingInfo&) override { return 0; }
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override {
    // The buffer is reused between calls, so samples of the last read would remain if the padding
    // did not overwrite them.
    lastRead = source.readSamples(m_input.view());
    // Reset on each call: the count describes the latest read, over all channels together.
    zerosSeen = 0;
    for (int c = 0; c < m_input.channels(); ++c) {
      for (float v : m_input[c]) {
        zerosSeen += v == 0.0f ? 1 : 0;
      }
    }
    for (int c = 0; c < output.channels(); ++c) {
      std::fill(output[c].begin(), output[c].end(), 1.0f);
    }
    // A full chunk even when the input has ended, so any shorter result is the wrapper's doing.
    return m_chunk;
  }
  int begun = 0;
  int started = 0;
  int lastRead = 0;
  int zerosSeen = 0;

 private:
  AudioBuffer m_input;
  int m_chunk;
};

struct Drained {
  int64_t total = 0;
  int calls = 0;
};

// Calls process until it has returned 0 three times in a row.
Drained drain(SampleAccurateEngineWrapper& wrapper, IMultiChanAudioSource& source, int chunk) {
  // One channel only, so the source and engine passed in must be mono too.
  AudioBuffer out(1, chunk);
  Drained run;
  int zeros = 0;
  // Three zeros show that the end holds. The cap stops the loop if a wrapper never ends its
  // output.
  while (zeros < 3 && run.calls < 10000) {
    const int n = wrapper.process(source, out.view());
    EXPECT_GE(n, 0);
    EXPECT_LE(n, chunk);
    zeros = n == 0 ? zeros + 1 : 0;
    run.total += n;
    ++run.calls;
  }
  return run;
}

}  // namespace

TEST(SampleAccurateEngineWrapper, TotalOutputIsInputTimesRatioRounded) {
  struct Case {
    double ratio;
    int64_t frames;
    int inputBlock;
    int chunk;
    int64_t expected;
  };
  // In each case the chunk is the input block times the ratio. For 1000 frames at 2.0, three full
  // reads give 1536 frames, and the fourth finds 232 and returns the remaining 464. Halves round
  // up: 1001 × 0.5 = 500.5 gives 501. With 4096 frames the eight blocks fit exactly, so the end
  // shows only on a ninth read that finds nothing.
  const Case cases[] = {
      {2.0, 1000, 256, 512, 2000},   {0.5, 1001, 256, 128, 501}, {0.5, 1000, 256, 128, 500},
      {1.5, 777, 128, 192, 1166},    {0.25, 3, 64, 16, 1},       {4.0, 0, 64, 256, 0},
      {1.0, 4096, 512, 512, 4096},
  };
  for (const Case& c : cases) {
    CountingSource source(1, c.frames);
    SampleAccurateEngineWrapper wrapper(std::make_unique<FakeEngine>(1, c.inputBlock, c.chunk), c.ratio);
    const Drained run = drain(wrapper, source, c.chunk);
    EXPECT_EQ(run.total, c.expected) << c.ratio << " × " << c.frames;
    // Padding is not counted, although draining reads on past the end.
    EXPECT_EQ(wrapper.getInputFrames(), c.frames);
    EXPECT_EQ(wrapper.getOutputFrames(), c.expected);
    EXPECT_TRUE(wrapper.isInputEnded());
  }
}

TEST(SampleAccurateEngineWrapper, ShortReadIsPaddedWithZerosAndEndsTheInput) {
  CountingSource source(2, 100);
  auto engine = std::make_unique<FakeEngine>(2, 512, 512);
  // Taken before the move, because the wrapper then owns the engine. The pointer is good only
  // while the wrapper lives.
  FakeEngine* fake = engine.get();
  SampleAccurateEngineWrapper wrapper(std::move(engine), 1.0);
  AudioBuffer out(2, 512);
  EXPECT_EQ(wrapper.process(source, out.view()), 100);
  // The engine is told it got a full block although the source gave 100 frames; the missing 412
  // per channel are the zeros counted next.
  EXPECT_EQ(fake->lastRead, 512);
  EXPECT_EQ(fake->zerosSeen, 2 * 412);
  EXPECT_EQ(wrapper.getInputFrames(), 100);
  EXPECT_TRUE(wrapper.isInputEnded());
  // After the end: an endless stream of zeros, and no more output.
  EXPECT_EQ(wrapper.process(source, out.view()), 0);
  EXPECT_EQ(fake->zerosSeen, 2 * 512);
  EXPECT_EQ(wrapper.getInputFrames(), 100);
}

TEST(SampleAccurateEngineWrapper, FirstSourceStaysForGood) {
  CountingSource first(1, 10000);
  CountingSource second(1, 10000);
  SampleAccurateEngineWrapper wrapper(std::make_unique<FakeEngine>(1, 64, 64), 1.0);
  AudioBuffer out(1, 64);
  wrapper.process(first, out.view());
  wrapper.process(second, out.view());
  wrapper.process(second, out.view());
  // All three calls read the first source, 64 frames each, which makes the 192 below. It must
  // therefore outlive every later call to process, even those given another source.
  EXPECT_EQ(first.reads, 3);
  EXPECT_EQ(second.reads, 0);
  EXPECT_EQ(wrapper.getInputFrames(), 192);
}

TEST(SampleAccurateEngineWrapper, OutputBeyondTheTotalIsReportedAndTakenBack) {
  testing_support::LogCapture log;
  CountingSource source(1, 15);
  SampleAccurateEngineWrapper wrapper(std::make_unique<FakeEngine>(1, 10, 1000), 1.0);
  AudioBuffer out(1, 1000);
  // The first read fills its block of 10, so the end is still unknown and the whole chunk goes
  // out.
  EXPECT_EQ(wrapper.process(source, out.view()), 1000);
  EXPECT_TRUE(log.records().empty());
  // The second read finds only 5 frames, which fixes the total at 15 when 1000 are already out.
  // The negative result of -985 takes the surplus back, so the sum of all results is still 15.
  EXPECT_EQ(wrapper.process(source, out.view()), 15 - 1000);
  EXPECT_EQ(wrapper.getOutputFrames(), 15);
  EXPECT_EQ(wrapper.process(source, out.view()), 0);
  const auto records = log.records();
  // One record after three calls: the surplus is reported when it is found, not again afterwards.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, ploven::common::utils::LogLevel::SEVERE);
  EXPECT_EQ(records[0].message, "Too much samples written");
  EXPECT_EQ(records[0].sourceClass, "vrex::base::SampleAccurateEngineWrapper");
  EXPECT_EQ(records[0].sourceMethod, "process");
}

TEST(SampleAccurateEngineWrapper, ForwardsToTheEngine) {
  auto engine = std::make_unique<FakeEngine>(1, 64, 48);
  FakeEngine* fake = engine.get();
  SampleAccurateEngineWrapper wrapper(std::move(engine), 2.0);
  vrex::stft::testing::TestInfo info(1);
  wrapper.startProcessing(info);
  wrapper.beginProcessing(info);
  EXPECT_EQ(fake->started, 1);
  EXPECT_EQ(fake->begun, 1);
  EXPECT_EQ(wrapper.getFixedChunkLength(), 48);
  EXPECT_EQ(wrapper.getLatency(IoDirection::INPUT), 12.5);
  EXPECT_EQ(wrapper.getLatency(IoDirection::OUTPUT), 25.0);

  CountingSource source(1, 10);
  AudioBuffer out(1, 48);
  wrapper.process(source, out.view());
  // Built directly because the fake engine calls neither close nor getAudioFormat on its source.
  SampleAccurateEngineWrapper::ZeroPaddedAudioSource padded(wrapper, source);
  padded.close();
  // Exactly one, so the short read in the process call above did not close the source; closing is
  // left to the explicit call.
  EXPECT_EQ(source.closed, 1);
  EXPECT_EQ(padded.getAudioFormat().channels, 1);
  EXPECT_THROW(SampleAccurateEngineWrapper(nullptr, 1.0), ploven::common::utils::NullReference);
}
