/*
 * Splits one multichannel upstream into single-channel readers and checks what each reader
 * receives and what the upstream is asked for. When a reader runs out of queued frames, a block is
 * read from upstream and the other readers' share is queued for them. All readers must be created
 * before the first read. The scripted source encodes channel and frame in every sample and logs
 * request lengths, so lost, repeated or swapped frames show up at once. The typed tests hold for
 * both variants; the plain tests at the end cover unbounded queues and use from several threads.
 */
#include "vrex/utils/DemuxAudioSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "ploven/common/utils/Exceptions.h"
#include "vrex/utils/PooledDemuxAudioSource.h"
#include "vrex/utils/ScriptedSource.h"

namespace vrex::utils {
namespace {

using ploven::common::AudioBuffer;
using ploven::common::ISingleChanAudioSource;
using ploven::common::utils::InvalidState;
using ploven::common::utils::OutOfRange;
using testing::ScriptedSource;

// Both variants share every behaviour here; the pooled one only adds recycling and a bound.
template <typename Demux>
class DemuxVariantTest : public ::testing::Test {};

using Variants = ::testing::Types<DemuxAudioSource, PooledDemuxAudioSource>;
// Each TYPED_TEST runs once per listed type, named TypeParam in the body, so it may rely only on
// behaviour the two variants share.
TYPED_TEST_SUITE(DemuxVariantTest, Variants);

TYPED_TEST(DemuxVariantTest, EmptyReadStartsReadingWithoutTouchingTheUpstream) {
  ScriptedSource source(2, 100);
  TypeParam demux(source);
  ISingleChanAudioSource& first = demux.getSourceForChannel(0);
  std::vector<float> none;
  // A zero-length read returns 0 and sends no request, yet it already counts as the start of
  // reading.
  EXPECT_EQ(first.readSamples(none), 0);
  EXPECT_TRUE(source.requests.empty());
  // Reading has started: a new source is refused, an existing one is still handed out.
  try {
    demux.getSourceForChannel(1);
    FAIL() << "expected InvalidState";
  } catch (const InvalidState& e) {
    EXPECT_STREQ(e.what(),
                 "Cannot create a single chan source after reading has started. You must create all the sources "
                 "before reading");
  }
  EXPECT_EQ(&demux.getSourceForChannel(0), &first);
}

TYPED_TEST(DemuxVariantTest, ChannelIndexOutsideTheStreamIsOutOfRange) {
  ScriptedSource source(2, 100);
  TypeParam demux(source);
  EXPECT_THROW(demux.getSourceForChannel(-1), OutOfRange);
  EXPECT_THROW(demux.getSourceForChannel(2), OutOfRange);
  EXPECT_EQ(demux.getChannelCount(), 2);
}

TYPED_TEST(DemuxVariantTest, LargeRequestsAreServedInSmallBlocks) {
  struct Case {
    int read;
    std::vector<int> requests;
  };
  // While more than 32768 frames are outstanding, blocks of 2048 are requested; the rest then goes
  // in one request. For 40000, four small blocks leave 31808. Exactly 32768 is not split, while
  // one frame more gives 2048 and 30721.
  const std::vector<Case> cases = {
      {40000, {2048, 2048, 2048, 2048, 31808}},
      {32768, {32768}},
      {32769, {2048, 30721}},
      {5, {5}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("read " + std::to_string(c.read));
    ScriptedSource source(1, 100000);
    TypeParam demux(source);
    std::vector<float> dst(static_cast<std::size_t>(c.read));
    ASSERT_EQ(demux.getSourceForChannel(0).readSamples(dst), c.read);
    EXPECT_EQ(source.requests, c.requests);
    ScriptedSource::expectFrames(dst, 0, 0, c.read);
  }
}

TYPED_TEST(DemuxVariantTest, ShortUpstreamBlockEndsTheStreamForEveryChannel) {
  ScriptedSource source(2, 100000);
  // The first request asks for 1024 frames and gets 300. A block that is short but not empty marks
  // the end of the stream.
  source.limitNext = 300;
  TypeParam demux(source);
  ISingleChanAudioSource& left = demux.getSourceForChannel(0);
  ISingleChanAudioSource& right = demux.getSourceForChannel(1);
  std::vector<float> dst(1024);
  EXPECT_EQ(left.readSamples(dst), 300);
  ScriptedSource::expectFrames(dst, 0, 0, 300);
  // Served from the queue that the left read filled, so the log below still shows a single
  // request.
  EXPECT_EQ(right.readSamples(dst), 300);
  ScriptedSource::expectFrames(dst, 1, 0, 300);
  EXPECT_EQ(right.readSamples(dst), 0);
  EXPECT_EQ(left.readSamples(dst), 0);
  // The upstream still has frames, but it is never asked again.
  EXPECT_EQ(source.requests, std::vector<int>{1024});
}

TYPED_TEST(DemuxVariantTest, EmptyUpstreamReadDoesNotEndTheStream) {
  ScriptedSource source(1, 1000);
  // Unlike a short block, a block of 0 frames leaves the stream open: this read returns 0 and the
  // next one asks upstream again.
  source.limitNext = 0;
  TypeParam demux(source);
  ISingleChanAudioSource& only = demux.getSourceForChannel(0);
  std::vector<float> dst(64);
  EXPECT_EQ(only.readSamples(dst), 0);
  EXPECT_EQ(only.readSamples(dst), 64);
  ScriptedSource::expectFrames(dst, 0, 0, 64);
  EXPECT_EQ(source.requests, (std::vector<int>{64, 64}));
}

TYPED_TEST(DemuxVariantTest, UpstreamFailurePassesThroughAndReadingResumes) {
  ScriptedSource source(2, 1000);
  TypeParam demux(source);
  ISingleChanAudioSource& left = demux.getSourceForChannel(0);
  ISingleChanAudioSource& right = demux.getSourceForChannel(1);
  std::vector<float> dst(10);
  // The source throws before moving its position, so the failed request costs no frames. The next
  // read comes from another thread because a lock still held by this one would then block it.
  source.failNext = true;
  EXPECT_THROW(left.readSamples(dst), std::runtime_error);
  // Another thread can take the lock, and nothing of the stream was lost.
  std::thread([&] { EXPECT_EQ(right.readSamples(dst), 10); }).join();
  ScriptedSource::expectFrames(dst, 1, 0, 10);
  // The read on the other thread fetched this block for both channels, so left still starts at
  // frame 0.
  EXPECT_EQ(left.readSamples(dst), 10);
  ScriptedSource::expectFrames(dst, 0, 0, 10);
}

TYPED_TEST(DemuxVariantTest, FormatPassThroughAndClose) {
  ScriptedSource source(3, 1000, 48000.0, 16);
  TypeParam demux(source);
  const auto format = demux.getAudioFormat();
  EXPECT_EQ(format.sampleRate, 48000.0);
  // The source has 3 channels, but the reported format describes one reader's stream; rate and bit
  // depth are passed on unchanged.
  EXPECT_EQ(format.channels, 1);
  EXPECT_EQ(format.bitsPerSample, 16);

  // The multichannel read goes straight upstream: the channel reader continues after it.
  ISingleChanAudioSource& middle = demux.getSourceForChannel(1);
  AudioBuffer block(3, 7);
  EXPECT_EQ(demux.readSamples(block.view()), 7);
  // Frames taken by the multichannel read are not queued for the channel readers, so middle starts
  // at frame 7 rather than 0.
  EXPECT_EQ(demux.getQueuedBlocks(1), 0);
  std::vector<float> dst(5);
  EXPECT_EQ(middle.readSamples(dst), 5);
  ScriptedSource::expectFrames(dst, 1, 7, 5);

  demux.close();
  middle.close();
  // Closing the demuxer and closing a reader each reach the upstream, which therefore counts two
  // closes.
  EXPECT_EQ(source.closes, 2);
}

// Random interleavings of random read lengths over two read channels and one without a
// source: each reader gets exactly its channel's stream, then a short count, then 0.
TYPED_TEST(DemuxVariantTest, EveryReaderGetsExactlyItsChannelUnderRandomInterleavings) {
  // The seed is constant and lengths come from plain remainders, so a failing trial number can be
  // reproduced.
  std::mt19937 random(7411u);
  for (int trial = 0; trial < 30; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int length = static_cast<int>(random() % 120000);
    ScriptedSource source(3, length);
    TypeParam demux(source);
    // Channel 1 gets no source, and its queue must stay empty however far the others read.
    const std::vector<int> read = {0, 2};
    std::vector<ISingleChanAudioSource*> sources;
    for (const int c : read) {
      sources.push_back(&demux.getSourceForChannel(c));
    }
    std::vector<int> consumed(read.size(), 0);
    std::vector<bool> sawZero(read.size(), false);
    std::vector<float> dst;
    while (!(sawZero[0] && sawZero[1])) {
      std::size_t r = random() % read.size();
      // Keep within the pooled variant's bound: the laggard reads while far behind.
      for (std::size_t o = 0; o < read.size(); ++o) {
        // One read can add several blocks: the longest, 42999 frames, takes five of 2048 and one
        // of 32759. Starting from at most 39 queued blocks, that makes 45, still under the pooled
        // limit of 50.
        if (!sawZero[o] && demux.getQueuedBlocks(read[o]) >= 40) {
          r = o;
        }
      }
      // The loop condition ensures that at least one reader is unfinished, so switching to the
      // other one is enough.
      if (sawZero[r]) {
        r = 1 - r;
      }
      // About one read in fifty exceeds 32768 frames and is split into several upstream blocks.
      // The others run from 0 to 2999 frames, so empty reads occur too.
      const int len = random() % 50 == 0 ? 33000 + static_cast<int>(random() % 10000)
                                         : static_cast<int>(random() % 3000);
      // Samples from the source are never negative, so a -1 left inside the returned range would
      // fail the comparison.
      dst.assign(static_cast<std::size_t>(len), -1.0f);
      const int got = sources[r]->readSamples(dst);
      ASSERT_EQ(got, std::min(len, length - consumed[r])) << "channel " << read[r];
      ScriptedSource::expectFrames(dst, read[r], consumed[r], got);
      consumed[r] += got;
      // An empty request also returns 0, so only a 0 for a non-empty request means the end.
      if (got == 0 && len > 0) {
        sawZero[r] = true;
      }
    }
    EXPECT_EQ(consumed, std::vector<int>(read.size(), length));
    EXPECT_EQ(demux.getQueuedBlocks(1), 0);
    EXPECT_EQ(source.position(), length);
  }
}

TEST(DemuxAudioSourceTest, PlainQueuesAreUnbounded) {
  ScriptedSource source(2, 100000);
  DemuxAudioSource demux(source);
  ISingleChanAudioSource& ahead = demux.getSourceForChannel(0);
  ISingleChanAudioSource& behind = demux.getSourceForChannel(1);
  std::vector<float> dst(10);
  for (int i = 0; i < 200; ++i) {
    ASSERT_EQ(ahead.readSamples(dst), 10);
  }
  // Each of the 200 short reads queued one block for the other channel, four times what the pooled
  // variant would allow.
  EXPECT_EQ(demux.getQueuedBlocks(1), 200);
  std::vector<float> all(2000);
  ASSERT_EQ(behind.readSamples(all), 2000);
  ScriptedSource::expectFrames(all, 1, 0, 2000);
}

// Threads asking for the same channels at once all get one source per channel.
TEST(DemuxAudioSourceTest, ConcurrentRequestsShareOneSourcePerChannel) {
  ScriptedSource source(4, 100);
  DemuxAudioSource demux(source);
  std::vector<std::vector<ISingleChanAudioSource*>> seen(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        // Thread t starts at channel t % 4, so the threads create the sources in different orders
        // and compete for them.
        seen[t].push_back(&demux.getSourceForChannel((i + static_cast<int>(t)) % 4));
      }
      // Undoes the shifted start so that index equals channel. Thread 1 collected channels 1, 2,
      // 3, 0; rotating left by 3 gives 0, 1, 2, 3.
      std::rotate(seen[t].begin(), seen[t].begin() + static_cast<std::ptrdiff_t>((4 - t % 4) % 4), seen[t].end());
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (const auto& s : seen) {
    EXPECT_EQ(s, seen.front());
  }
  for (int c = 0; c < 4; ++c) {
    EXPECT_EQ(seen.front()[static_cast<std::size_t>(c)], &demux.getSourceForChannel(c));
  }
}

// Two threads each drain their own channel at the same time; the lock keeps the shared
// queues and the upstream consistent.
TEST(DemuxAudioSourceTest, ChannelsMayBeReadFromDifferentThreads) {
  const int length = 200000;
  ScriptedSource source(2, length);
  DemuxAudioSource demux(source);
  // Both sources are created before any thread starts, because creating one after the other
  // thread's first read would be refused.
  std::vector<ISingleChanAudioSource*> sources = {&demux.getSourceForChannel(0), &demux.getSourceForChannel(1)};
  std::vector<std::vector<float>> received(2);
  std::vector<std::thread> threads;
  for (int c = 0; c < 2; ++c) {
    threads.emplace_back([&, c] {
      // Lengths of 97 and 157 frames keep the two readers' block boundaries apart, so each often
      // has to take part of a queued block.
      std::vector<float> dst(static_cast<std::size_t>(97 + 60 * c));
      int got = 0;
      // The last read may fill only part of dst, so just the first got samples are appended. Each
      // thread writes to its own vector and needs no lock for it.
      while ((got = sources[static_cast<std::size_t>(c)]->readSamples(dst)) > 0) {
        received[static_cast<std::size_t>(c)].insert(received[static_cast<std::size_t>(c)].end(), dst.begin(),
                                                     dst.begin() + got);
      }
    });
  }
  for (std::thread& t : threads) {
    t.join();
  }
  for (int c = 0; c < 2; ++c) {
    ASSERT_EQ(received[static_cast<std::size_t>(c)].size(), static_cast<std::size_t>(length));
    ScriptedSource::expectFrames(received[static_cast<std::size_t>(c)], c, 0, length);
  }
}

}  // namespace
}  // namespace vrex::utils
