#include "vrex/utils/PooledDemuxAudioSource.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/utils/ScriptedSource.h"

namespace vrex::utils {
namespace {

using ploven::common::ISingleChanAudioSource;
using ploven::common::utils::InvalidState;
using testing::ScriptedSource;

// Runs f on a fresh thread whose real-time flag is on, so the flag stays off for the others.
template <typename F>
void onRealtimeThread(F f) {
  std::thread([&] {
    marlith::utils::GlobalSettings::realtimeFlag.set();
    f();
  }).join();
}

// Two readers with different read lengths (64 and 100 frames, a pattern that repeats every
// 1600 frames) make blocks of several lengths. Once each length has its free list, reading
// recycles the arrays and allocates nothing.
TEST(PooledDemuxAudioSourceTest, SteadyStateReadingAllocatesNothing) {
  onRealtimeThread([] {
    ScriptedSource source(3, 1 << 30);
    PooledDemuxAudioSource demux(source);
    ISingleChanAudioSource& left = demux.getSourceForChannel(0);
    ISingleChanAudioSource& right = demux.getSourceForChannel(1);
    std::vector<float> small(64);
    std::vector<float> large(100);
    int leftPos = 0;
    int rightPos = 0;
    const auto round = [&] {
      ASSERT_EQ(left.readSamples(small), 64);
      ScriptedSource::expectFrames(small, 0, leftPos, 64);
      leftPos += 64;
      if (rightPos + 100 <= leftPos + 64) {
        ASSERT_EQ(right.readSamples(large), 100);
        ScriptedSource::expectFrames(large, 1, rightPos, 100);
        rightPos += 100;
      }
    };
    for (int i = 0; i < 3 * 25; ++i) {
      round();
    }
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 20 * 25; ++i) {
      round();
    }
    EXPECT_EQ(counter.count(), 0u);
  });
}

// A reader 50 blocks behind stops the others before the upstream is read, so no frame is
// lost: once the laggard catches up, every channel continues in order.
TEST(PooledDemuxAudioSourceTest, ReaderFiftyBlocksBehindFailsTheNextBlockRead) {
  ScriptedSource source(2, 100000);
  PooledDemuxAudioSource demux(source);
  ISingleChanAudioSource& ahead = demux.getSourceForChannel(0);
  ISingleChanAudioSource& behind = demux.getSourceForChannel(1);
  std::vector<float> dst(10);
  for (int i = 0; i < PooledDemuxAudioSource::kMaxQueuedBlocks; ++i) {
    ASSERT_EQ(ahead.readSamples(dst), 10);
  }
  EXPECT_EQ(demux.getQueuedBlocks(1), 50);
  EXPECT_THROW(ahead.readSamples(dst), InvalidState);
  EXPECT_EQ(source.position(), 500);

  std::vector<float> backlog(505);
  ASSERT_EQ(behind.readSamples(backlog), 505);
  ScriptedSource::expectFrames(backlog, 1, 0, 505);
  ASSERT_EQ(ahead.readSamples(dst), 10);
  ScriptedSource::expectFrames(dst, 0, 500, 10);
  ASSERT_EQ(behind.readSamples(dst), 10);
  ScriptedSource::expectFrames(dst, 1, 505, 10);
}

}  // namespace
}  // namespace vrex::utils
