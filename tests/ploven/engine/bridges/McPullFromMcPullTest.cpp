#include "ploven/engine/bridges/McPullFromMcPull.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <vector>

#include "../TestPlugins.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/bridges/mthread/MtContext.h"
#include "support/AllocationCounter.h"

namespace ploven::engine::bridges {
namespace {

using common::AudioBuffer;
using common::reflect::interfaceOf;
using testplugins::DelayLine;
using testplugins::HostInfo;

// Host input: channel c, frame t holds (t + 1) * (c + 1). Ends after `total` frames; a read
// script, when given, caps the count of each read in turn (and 0 after it).
class HostSource final : public common::IMultiChanAudioSource {
 public:
  explicit HostSource(int64_t total = std::numeric_limits<int64_t>::max(), std::vector<int32_t> script = {})
      : m_total(total), m_script(std::move(script)) {}
  int32_t readSamples(const common::AudioBlock& block) override {
    int64_t n = std::min<int64_t>(block.frames(), m_total - m_position);
    if (!m_script.empty()) {
      n = std::min<int64_t>(n, m_reads < m_script.size() ? m_script[m_reads] : 0);
    }
    ++m_reads;
    for (int c = 0; c < block.channels(); ++c) {
      for (int64_t t = 0; t < n; ++t) {
        block[c][static_cast<std::size_t>(t)] = static_cast<float>((m_position + t + 1) * (c + 1));
      }
    }
    m_position += n;
    return static_cast<int32_t>(n);
  }
  common::AudioStreamFormat getAudioFormat() override { return {44100.0, 2, 32}; }
  void close() override { closed = true; }
  bool closed = false;

 private:
  int64_t m_total;
  std::vector<int32_t> m_script;
  std::size_t m_reads = 0;
  int64_t m_position = 0;
};

class PullBridge : public ::testing::Test {
 protected:
  PullBridge() {
    m_bridge.init(DelayLine::declaration().newInstance(), interfaceOf<host::effect::IPullEffect>(), nullptr, m_context);
    plugin().reads.reserve(64);
  }
  DelayLine& plugin() { return *static_cast<DelayLine*>(m_bridge.plugin().get()); }
  void start() {
    m_bridge.load(m_host);
    m_bridge.startProcessing(m_host);
  }

  mthread::MtContext m_context;
  HostInfo m_host{44100.0f, 2};
  McPullFromMcPull m_bridge;
};

TEST_F(PullBridge, LatenciesBelowHalfAFrameRunThePluginDirectly) {
  plugin().inputLatency = 0.4;
  plugin().outputLatency = 0.4;
  start();
  EXPECT_FALSE(m_bridge.rebuffers());
  EXPECT_EQ(m_bridge.outputLatencyToSkip(), 0);
  EXPECT_EQ(m_bridge.inputLatencyPadding(), 0);
  HostSource source(100);
  AudioBuffer out(2, 512);
  EXPECT_EQ(m_bridge.process(source, out.view()), 512);
  EXPECT_EQ(plugin().runs, 1);
  EXPECT_EQ(plugin().reads, std::vector<int32_t>{100});
  EXPECT_EQ(out[1][99], 200.0f);
  // No padding: the short read stays short.
  EXPECT_EQ(m_bridge.processedFrames(), 100);
}

TEST_F(PullBridge, OutputLatencyIsRoundedAndDroppedOnce) {
  // The plugin delays by 301 frames and says 300.6: the host's first frame is input frame 0.
  plugin().delay = 301;
  plugin().outputLatency = 300.6;
  start();
  EXPECT_EQ(m_bridge.outputLatencyToSkip(), 301);
  EXPECT_TRUE(m_bridge.rebuffers());
  HostSource source;
  AudioBuffer out(2, 512);
  EXPECT_EQ(m_bridge.process(source, out.view()), 512);
  // One run into the adapter block (301 dropped, 211 kept), then one more for the other 301.
  EXPECT_EQ(plugin().runs, 2);
  EXPECT_EQ(m_bridge.outputLatencyToSkip(), 0);
  for (int t = 0; t < 512; ++t) {
    ASSERT_EQ(out[0][static_cast<std::size_t>(t)], static_cast<float>(t + 1)) << t;
    ASSERT_EQ(out[1][static_cast<std::size_t>(t)], static_cast<float>(2 * (t + 1))) << t;
  }
  // Later blocks continue seamlessly, in any length up to the maximum.
  AudioBuffer shorter(2, 100);
  EXPECT_EQ(m_bridge.process(source, shorter.view()), 100);
  EXPECT_EQ(shorter[0][0], 513.0f);
  EXPECT_EQ(shorter[0][99], 612.0f);
  // Cut from what the second run left over.
  EXPECT_EQ(plugin().runs, 2);
}

TEST_F(PullBridge, InputLatencyIsPaddedWithZerosOverSeveralShortReads) {
  plugin().chunk = 64;
  plugin().inputLatency = 100.0;
  start();
  EXPECT_EQ(m_bridge.inputLatencyPadding(), 100);
  HostSource source(std::numeric_limits<int64_t>::max(), {30});
  AudioBuffer out(2, 64);
  for (int i = 0; i < 4; ++i) {
    m_bridge.process(source, out.view());
  }
  // 30 real frames and 34 zeros, then 64 zeros, then the last 2, then nothing.
  EXPECT_EQ(plugin().reads, (std::vector<int32_t>{64, 64, 2, 0}));
  EXPECT_EQ(m_bridge.inputLatencyPadding(), 0);
  EXPECT_EQ(m_bridge.processedFrames(), 130);
}

TEST_F(PullBridge, PaddingFollowsTheRealFramesAsZeros) {
  plugin().chunk = 64;
  plugin().inputLatency = 40.0;
  start();
  HostSource source(30);
  AudioBuffer out(2, 64);
  m_bridge.process(source, out.view());
  EXPECT_EQ(out[0][29], 30.0f);
  for (int t = 30; t < 64; ++t) {
    EXPECT_EQ(out[0][static_cast<std::size_t>(t)], 0.0f);
  }
  EXPECT_EQ(plugin().reads, std::vector<int32_t>{64});
  m_bridge.process(source, out.view());
  EXPECT_EQ(plugin().reads, (std::vector<int32_t>{64, 6}));
}

TEST_F(PullBridge, HostBlocksLongerThanTheMaximumAreRefused) {
  plugin().chunk = 256;
  start();
  EXPECT_EQ(m_bridge.maxChunkLength(), 256);
  HostSource source;
  AudioBuffer tooLong(2, 257);
  try {
    m_bridge.process(source, tooLong.view());
    FAIL();
  } catch (const common::utils::InvalidArgument& e) {
    EXPECT_STREQ(e.what(),
                 "Host error: the given array length is greater than the maximum length specified by the "
                 "IProcessingInfo object passed to startProcessing()");
  }
  EXPECT_EQ(plugin().runs, 0);
  EXPECT_THROW(m_bridge.getAudioFormat(), common::utils::NullReference);
  AudioBuffer exact(2, 256);
  EXPECT_EQ(m_bridge.process(source, exact.view()), 256);
  AudioBuffer none(0, 16);
  EXPECT_THROW(m_bridge.process(source, none.view()), common::utils::OutOfRange);
}

TEST_F(PullBridge, AdapterCountsValidFramesNotCopiedOnes) {
  plugin().inputLatency = 1.0;  // forces re-buffering without a skip
  plugin().validLimit = 100;
  start();
  ASSERT_TRUE(m_bridge.rebuffers());
  HostSource source;
  AudioBuffer out(2, 512);
  std::fill(out[0].begin(), out[0].end(), -7.0f);
  EXPECT_EQ(m_bridge.process(source, out.view()), 100);
  // All 512 frames were copied, valid or not.
  EXPECT_EQ(out[0][511], 512.0f);
  // A run that reports nothing counts nothing, yet the loop advances.
  EXPECT_EQ(m_bridge.process(source, out.view()), 0);
  AudioBuffer more(3, 512);
  EXPECT_THROW(m_bridge.process(source, more.view()), common::utils::OutOfRange);
}

TEST_F(PullBridge, BlocksSmallerThanTheChunkAreCutFromOneRun) {
  plugin().chunk = 100;
  plugin().outputLatency = 1.0;
  plugin().delay = 1;
  plugin().validLimit = 250;
  start();
  HostSource source;
  AudioBuffer out(2, 30);
  std::vector<int32_t> results;
  std::vector<float> firsts;
  for (int i = 0; i < 10; ++i) {
    results.push_back(m_bridge.process(source, out.view()));
    firsts.push_back(out[0][0]);
  }
  // 1 frame dropped, then valid output until frame 250 of the plugin (249 after the drop).
  EXPECT_EQ(results, (std::vector<int32_t>{30, 30, 30, 30, 30, 30, 30, 30, 9, 0}));
  EXPECT_EQ(firsts[0], 1.0f);
  EXPECT_EQ(firsts[3], 91.0f);
  // 1 + 300 frames of 100-frame runs.
  EXPECT_EQ(plugin().runs, 4);
}

TEST_F(PullBridge, SteadyStateProcessingAllocatesNothing) {
  plugin().delay = 3;
  plugin().outputLatency = 3.0;
  start();
  HostSource source;
  AudioBuffer out(2, 512);
  m_bridge.process(source, out.view());
  m_bridge.process(source, out.view());
  testing_support::AllocationCounter counter;
  for (int i = 0; i < 8; ++i) {
    m_bridge.process(source, out.view());
  }
  EXPECT_EQ(counter.count(), 0u);
}

TEST_F(PullBridge, SourceQueriesGoToTheHostSourceOfTheCurrentCall) {
  start();
  EXPECT_THROW(m_bridge.close(), common::utils::NullReference);
  HostSource source;
  AudioBuffer out(2, 512);
  m_bridge.process(source, out.view());
  EXPECT_EQ(m_bridge.getAudioFormat().bitsPerSample, 32);
  m_bridge.close();
  EXPECT_TRUE(source.closed);
  HostInfo preferring(44100.0f, 2, 1, 300);
  EXPECT_EQ(m_bridge.getChunkLength(preferring), 512);
}

TEST_F(PullBridge, ProcessingBeforeLoadIsANullReferenceAndRunsNothing) {
  HostSource source;
  AudioBuffer out(2, 512);
  EXPECT_THROW(m_bridge.process(source, out.view()), common::utils::NullReference);
  EXPECT_EQ(plugin().runs, 0);
  EXPECT_FALSE(m_bridge.hasBegun());
}

// A source that reports a negative count.
class NegativeSource final : public common::IMultiChanAudioSource {
 public:
  int32_t readSamples(const common::AudioBlock&) override { return -5; }
  common::AudioStreamFormat getAudioFormat() override { return {44100.0, 2, 32}; }
  void close() override {}
};

TEST_F(PullBridge, NegativeHostCountsPassWithoutPaddingAndFailWhilePaddingRemains) {
  plugin().chunk = 64;
  start();
  NegativeSource source;
  AudioBuffer out(2, 64);
  m_bridge.process(source, out.view());
  // No padding to add: the count goes through as it is.
  EXPECT_EQ(plugin().reads, std::vector<int32_t>{-5});
  EXPECT_EQ(m_bridge.processedFrames(), -5);

  McPullFromMcPull padded;
  padded.init(DelayLine::declaration().newInstance(), interfaceOf<host::effect::IPullEffect>(), nullptr, m_context);
  auto& delay = *static_cast<DelayLine*>(padded.plugin().get());
  delay.chunk = 64;
  delay.inputLatency = 10.0;
  padded.load(m_host);
  padded.startProcessing(m_host);
  // Zeros would have to start at frame -5: out of range, and the padding is kept.
  EXPECT_THROW(padded.process(source, out.view()), common::utils::OutOfRange);
  EXPECT_EQ(padded.inputLatencyPadding(), 10);
  EXPECT_EQ(padded.processedFrames(), 0);
}

TEST_F(PullBridge, AdapterCountsNothingForNegativePluginResults) {
  plugin().chunk = 100;
  plugin().inputLatency = 1.0;  // re-buffers
  plugin().results = {std::numeric_limits<int32_t>::min(), -1, 60};
  start();
  HostSource source;
  AudioBuffer out(2, 30);
  // Host blocks of 30 cut from plugin blocks of 100: the first reported INT32_MIN, the second -1,
  // neither counts a frame (30 - INT32_MIN would wrap to a huge count). The seventh host block
  // takes frames 80-99 of the second run and 0-9 of the third, of which those 10 are valid.
  std::vector<int32_t> results;
  for (int i = 0; i < 7; ++i) {
    results.push_back(m_bridge.process(source, out.view()));
  }
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0, 0, 0, 0, 0, 10}));
  EXPECT_EQ(plugin().runs, 3);
}

TEST(McPullFromMcPullTest, InitRequiresAMultiChannelPullPlugin) {
  mthread::MtContext context;
  McPullFromMcPull bridge;
  EXPECT_THROW(bridge.init(testplugins::MonoPull::declaration().newInstance(), interfaceOf<host::effect::IPullEffect>(),
                           nullptr, context),
               common::utils::TypeMismatch);
}

}  // namespace
}  // namespace ploven::engine::bridges
