#include "marlith/utils/MultiChanAudioSourceFork.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"

namespace marlith::utils {
namespace {

using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::AudioStreamFormat;
using ploven::common::IMultiChanAudioSource;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

// A finite stream whose every sample tells its channel and frame, and which logs the block
// lengths it is asked for.
class RampSource final : public IMultiChanAudioSource {
 public:
  // The log is reserved up front and readSamples stops logging when it is full, so this helper
  // does not allocate while a test counts allocations.
  RampSource(int channels, int length) : m_channels(channels), m_length(length) { requests.reserve(1 << 16); }

  // Values differ between channels as long as frame stays below 100000, and float holds them
  // exactly up to 2^24.
  static float sample(int channel, int frame) { return static_cast<float>(channel * 100000 + frame); }

  void close() override { ++closes; }
  AudioStreamFormat getAudioFormat() override { return {44100.0, m_channels, 32}; }
  int32_t readSamples(const AudioBlock& block) override {
    if (requests.size() < requests.capacity()) {
      requests.push_back(block.frames());
    }
    // The failure fires once and before m_pos moves, so a retry receives the very frames the
    // failed call would have delivered.
    if (failNext) {
      failNext = false;
      throw std::runtime_error("upstream");
    }
    // Near the end the read is short, and once the stream is used up it returns 0.
    const int got = std::min(block.frames(), m_length - m_pos);
    for (int c = 0; c < m_channels; ++c) {
      for (int k = 0; k < got; ++k) {
        block[c][static_cast<std::size_t>(k)] = sample(c, m_pos + k);
      }
    }
    m_pos += got;
    return got;
  }

  std::vector<int> requests;
  int closes = 0;
  bool failNext = false;

 private:
  int m_channels;
  int m_length;
  int m_pos = 0;
};

std::vector<std::string> names(int count) { return std::vector<std::string>(static_cast<std::size_t>(count), "r"); }

// Expects frames [first, first + count) of every channel at the start of the block.
void expectFrames(const AudioBlock& block, int channels, int first, int count) {
  // A failed ASSERT leaves only this helper; the calling test carries on.
  for (int c = 0; c < channels; ++c) {
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(block[c][static_cast<std::size_t>(k)], RampSource::sample(c, first + k))
          << "channel " << c << " frame " << first + k;
    }
  }
}

template <typename F>
void onThread(bool realtime, F f) {
  // The thread is joined at once, so the callers' reference captures stay valid and their state is
  // never used by two threads at the same time.
  std::thread([&] {
    if (realtime) {
      GlobalSettings::realtimeFlag.set();
    }
    f();
  }).join();
}

TEST(MultiChanAudioSourceForkTest, TwoReadersAskTheSourceForTheExpectedSizes) {
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "pooled" : "plain");
    onThread(realtime, [] {
      RampSource source(1, 10);
      MultiChanAudioSourceFork fork(source, 2, 1, "test", names(2));
      AudioBuffer dst(1, 4);
      struct Step {
        int reader;
        int got;
        int firstFrame;
      };
      // Each reader gets 4 + 4 + 2 = 10 frames and then 0, whichever of them reads first. The
      // first frame does not matter in steps that return nothing.
      const std::vector<Step> steps = {
          {0, 4, 0}, {1, 4, 0}, {0, 4, 4}, {0, 2, 8}, {0, 0, 0}, {1, 4, 4}, {1, 2, 8}, {1, 0, 0},
      };
      for (const Step& step : steps) {
        ASSERT_EQ(fork.getSource(step.reader).readSamples(dst.view()), step.got);
        expectFrames(dst.view(), 1, step.firstFrame, step.got);
      }
      // The first three requests yield 4, 4 and 2 frames and exhaust the source; the last three
      // yield nothing.
      EXPECT_EQ(source.requests, (std::vector<int>{4, 4, 4, 6, 4, 6}));
      EXPECT_EQ(fork.getCapacity(), 6);
    });
  }
}

TEST(MultiChanAudioSourceForkTest, IdleReaderKeepsEverythingAndCapacityGrows) {
  RampSource source(2, 1000);
  MultiChanAudioSourceFork fork(source, 2, 2, "test", names(2));
  AudioBuffer dst(2, 4);
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(fork.readSamples(0, dst.view()), 4);
    expectFrames(dst.view(), 2, 4 * i, 4);
  }
  // Reader 1 never advances, so nothing can be dropped. The requests bring the buffered total to
  // 4, 8, 16 and 32 frames: the third read needs 12 and gets 16, the fourth is served from the
  // buffer, and the fifth needs 20 and gets 32.
  EXPECT_EQ(source.requests, (std::vector<int>{4, 4, 8, 16}));
  EXPECT_EQ(fork.getCapacity(), 32);
  // The idle reader still gets the stream from its start.
  AudioBuffer all(2, 20);
  ASSERT_EQ(fork.readSamples(1, all.view()), 20);
  expectFrames(all.view(), 2, 0, 20);
}

// Random interleavings of random read lengths: every reader sees exactly the plain stream,
// and the shared buffer stays bounded by the readers' spread, not by the stream length.
TEST(MultiChanAudioSourceForkTest, EveryReaderSeesTheExactStreamUnderRandomInterleavings) {
  std::mt19937 random(20240611u);
  for (int trial = 0; trial < 200; ++trial) {
    const int readers = 1 + static_cast<int>(random() % 4);
    const int channels = 1 + static_cast<int>(random() % 3);
    const int length = static_cast<int>(random() % 3000);
    const int maxRead = 1 + static_cast<int>(random() % 80);
    const bool realtime = trial % 2 == 1;
    SCOPED_TRACE("trial " + std::to_string(trial));
    onThread(realtime, [&] {
      RampSource source(channels, length);
      MultiChanAudioSourceFork fork(source, readers, channels, "test", names(readers));
      std::vector<int> pos(static_cast<std::size_t>(readers), 0);
      std::vector<bool> ended(static_cast<std::size_t>(readers), false);
      int maxSpread = 0;
      int64_t maxNeed = 0;  // furthest any read reached past the slowest reader
      AudioBuffer dst(channels + 1, maxRead);  // one channel more than the fork fills
      while (std::find(ended.begin(), ended.end(), false) != ended.end()) {
        const int r = static_cast<int>(random() % static_cast<unsigned>(readers));
        const int n = static_cast<int>(random() % static_cast<unsigned>(maxRead + 1));
        const auto ri = static_cast<std::size_t>(r);
        maxNeed = std::max<int64_t>(maxNeed, pos[ri] + n - *std::min_element(pos.begin(), pos.end()));
        const int got = fork.getSource(r).readSamples(dst.view().slice(0, n));
        // The bound the owner reserves by: neither the buffer nor a request gets there.
        ASSERT_LT(fork.getCapacity(), std::max(1, MultiChanAudioSourceFork::framesForSpread(maxNeed)));
        if (!source.requests.empty()) {
          ASSERT_LT(source.requests.back(), std::max(1, MultiChanAudioSourceFork::framesForSpread(maxNeed)));
        }
        ASSERT_EQ(got, std::min(n, length - pos[ri]));
        expectFrames(dst.view(), channels, pos[ri], got);
        pos[ri] += got;
        ended[ri] = ended[ri] || got < n;
        const auto [lo, hi] = std::minmax_element(pos.begin(), pos.end());
        maxSpread = std::max(maxSpread, *hi - *lo);
        ASSERT_LE(fork.getCapacity(), 2 * (maxSpread + maxRead));
      }
      // An ended source keeps giving nothing.
      for (int r = 0; r < readers; ++r) {
        EXPECT_EQ(fork.readSamples(r, dst.view().slice(0, 1)), 0);
      }
    });
  }
}

// Readers of different block lengths, as the band pyramid's levels are: once the pool holds
// the lengths the pattern needs, reading allocates nothing and the buffer stays small.
TEST(MultiChanAudioSourceForkTest, SteadyStateWithFlagOnAllocatesNothing) {
  onThread(true, [] {
    // The source is far longer than the 508 · 64 = 32512 frames read here, so its end never
    // disturbs the pattern.
    RampSource source(2, 1 << 22);
    MultiChanAudioSourceFork fork(source, 3, 2, "PyramidEngine", {"splitter", "level0", "level1"});
    AudioBuffer a(2, 64);
    AudioBuffer b(2, 32);
    AudioBuffer c(2, 16);
    int frame = 0;
    const auto round = [&] {
      // Each round moves all three readers by 64 frames, as 1 · 64, 2 · 32 and 4 · 16, so they
      // meet again at its end and the backlog does not build up.
      ASSERT_EQ(fork.readSamples(0, a.view()), 64);
      for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(fork.readSamples(1, b.view()), 32);
        expectFrames(b.view(), 2, frame + 32 * i, 32);
      }
      for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(fork.readSamples(2, c.view()), 16);
      }
      // Only the last of the four blocks is still in c, and it starts 3 · 16 = 48 frames into the
      // round.
      expectFrames(c.view(), 2, frame + 48, 16);
      frame += 64;
    };
    // The warm-up rounds let the buffer and the pool reach their lasting sizes before counting
    // begins.
    for (int i = 0; i < 8; ++i) {
      round();
    }
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 500; ++i) {
      round();
    }
    EXPECT_EQ(counter.count(), 0u);
    EXPECT_LE(fork.getCapacity(), 128);
  });
}

// With room reserved for the readers' spread, even the growth of the first reads allocates
// nothing, whichever thread's flag, and the stream comes through unchanged.
TEST(MultiChanAudioSourceForkTest, ReservedRoomLetsTheBufferGrowWithoutAllocating) {
  for (const bool realtime : {false, true}) {
    SCOPED_TRACE(realtime ? "pooled" : "plain");
    onThread(realtime, [] {
      RampSource source(2, 1 << 20);
      MultiChanAudioSourceFork fork(source, 3, 2, "PyramidEngine", {"splitter", "level0", "level1"});
      // Reader 0 runs a whole block of 300 ahead, reader 1 reads 2048 at a time, reader 2 in
      // hops of 75: no read ever reaches more than 300 + 2048 frames past the slowest.
      const int32_t frames = MultiChanAudioSourceFork::framesForSpread(300 + 2048 + 75);
      fork.reserve(frames);
      AudioBuffer ahead(2, 300);
      AudioBuffer block(2, 2048);
      AudioBuffer hop(2, 75);
      int hops = 0;
      testing_support::AllocationCounter counter;
      for (int round = 0; round < 200; ++round) {
        ASSERT_EQ(fork.readSamples(0, ahead.view()), 300);
        if (round % 7 == 0) {
          ASSERT_EQ(fork.readSamples(1, block.view()), 2048);
        }
        while ((hops + 1) * 75 <= (round + 1) * 300 - 300) {
          ASSERT_EQ(fork.readSamples(2, hop.view()), 75);
          expectFrames(hop.view(), 2, hops * 75, 75);
          ++hops;
        }
      }
      EXPECT_EQ(counter.count(), 0u);
      EXPECT_LT(fork.getCapacity(), frames);
    });
  }
}

// A reader that reads ahead only what the fork already holds, with those frames held, sees the
// same frames, and the fork asks its source for exactly what it asks when the reader reads each
// block at its own moment: same sizes, same order, the same reads before and after each step.
TEST(MultiChanAudioSourceForkTest, ReadingAheadOnHeldFramesLeavesTheSourceReadsAsTheyWere) {
  std::mt19937 random(20261231u);
  struct Read {
    int reader;
    int length;
  };
  std::vector<Read> script;
  for (int i = 0; i < 3000; ++i) {
    const int reader = static_cast<int>(random() % 3);
    script.push_back({reader, 1 + static_cast<int>(random() % (reader == 0 ? 40 : 12))});
  }
  RampSource plainSource(2, 20000);
  RampSource aheadSource(2, 20000);
  MultiChanAudioSourceFork plain(plainSource, 3, 2, "plain", names(3));
  MultiChanAudioSourceFork ahead(aheadSource, 3, 2, "ahead", names(3));
  std::vector<int> readerPos(3, 0);
  // Reader 2 of `ahead` runs up to 4 of its reads early whenever the fork holds them.
  std::size_t nextEarly = 0;
  std::vector<std::size_t> early;
  int held = 0;
  int earlyReads = 0;
  AudioBuffer dst(2, 40);
  for (std::size_t i = 0; i < script.size(); ++i) {
    for (; nextEarly < script.size() && early.size() < 4; ++nextEarly) {
      if (nextEarly < i || script[nextEarly].reader != 2) {
        continue;
      }
      const int length = script[nextEarly].length;
      if (ahead.getBuffered(2) < length) {
        break;
      }
      const AudioBlock block = dst.view().slice(0, length);
      ASSERT_EQ(ahead.readSamples(2, block), length);
      expectFrames(block, 2, readerPos[2] + held, length);
      held += length;
      ahead.setHeld(2, held);
      early.push_back(nextEarly);
      ++earlyReads;
    }
    const Read& read = script[i];
    const AudioBlock block = dst.view().slice(0, read.length);
    const int got = plain.readSamples(read.reader, block);
    expectFrames(block, 2, readerPos[static_cast<std::size_t>(read.reader)], got);
    if (!early.empty() && early.front() == i) {
      early.erase(early.begin());
      held -= read.length;
      ahead.setHeld(2, held);
    } else {
      ASSERT_EQ(ahead.readSamples(read.reader, block), got);
      if (nextEarly <= i) {
        nextEarly = i + 1;
      }
    }
    readerPos[static_cast<std::size_t>(read.reader)] += got;
    ASSERT_EQ(plainSource.requests, aheadSource.requests) << "after step " << i;
  }
  EXPECT_GT(earlyReads, 100);
  EXPECT_EQ(plain.getCapacity(), ahead.getCapacity());
}

TEST(MultiChanAudioSourceForkTest, BufferedAndHeldFramesPerReader) {
  RampSource source(1, 100);
  MultiChanAudioSourceFork fork(source, 2, 1, "x", names(2));
  AudioBuffer dst(1, 10);
  ASSERT_EQ(fork.readSamples(0, dst.view()), 10);
  EXPECT_EQ(fork.getBuffered(0), 0);
  EXPECT_EQ(fork.getBuffered(1), 10);
  EXPECT_THROW(fork.setHeld(1, 1), InvalidArgument);  // nothing read, nothing to hold
  EXPECT_THROW(fork.setHeld(0, 11), InvalidArgument);
  EXPECT_THROW(fork.setHeld(0, -1), InvalidArgument);
  EXPECT_THROW(fork.setHeld(2, 0), OutOfRange);
  EXPECT_THROW(fork.getBuffered(-1), OutOfRange);
  fork.setHeld(0, 10);
  // Reader 1 reads on: the held frames count as unread, so the buffer grows rather than
  // dropping them.
  ASSERT_EQ(fork.readSamples(1, dst.view()), 10);
  ASSERT_EQ(fork.readSamples(1, dst.view()), 10);
  expectFrames(dst.view(), 1, 10, 10);
  EXPECT_EQ(fork.getCapacity(), 20);
  fork.setHeld(0, 0);
  ASSERT_EQ(fork.readSamples(0, dst.view()), 10);
  expectFrames(dst.view(), 1, 10, 10);
}

TEST(MultiChanAudioSourceForkTest, MisuseAndUpstreamFailures) {
  RampSource source(2, 100);
  // The number of reader names must equal the number of readers.
  EXPECT_THROW(MultiChanAudioSourceFork(source, 2, 2, "x", names(3)), InvalidArgument);

  MultiChanAudioSourceFork fork(source, 2, 2, "x", names(2));
  AudioBuffer mono(1, 4);
  AudioBuffer stereo(2, 4);
  EXPECT_THROW(fork.getSource(2), OutOfRange);
  EXPECT_THROW(fork.getSource(-1), OutOfRange);
  EXPECT_THROW(fork.readSamples(2, stereo.view()), OutOfRange);
  // The target block needs at least as many channels as the fork delivers.
  EXPECT_THROW(fork.readSamples(0, mono.view()), OutOfRange);

  source.failNext = true;
  EXPECT_THROW(fork.readSamples(0, stereo.view()), std::runtime_error);
  // The failed read must not have advanced the reader or counted any frames, so the retry starts
  // at frame 0.
  ASSERT_EQ(fork.readSamples(0, stereo.view()), 4);
  expectFrames(stereo.view(), 2, 0, 4);

  fork.getSource(1).close();
  EXPECT_EQ(source.closes, 0);  // the shared source stays open
  EXPECT_EQ(fork.getSource(1).getAudioFormat(), source.getAudioFormat());
}

}  // namespace
}  // namespace marlith::utils
