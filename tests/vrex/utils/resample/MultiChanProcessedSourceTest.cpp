/*
 * Checks how a base class turns the fixed-size blocks made by a process override into reads of
 * arbitrary length. readSamples on a whole block splits the request into pieces, while the
 * overload with offset and count serves one piece and refuses more than the maximum. Frames of a
 * block that were not asked for wait in a queue for the next read. The test subclass generates
 * numbered frames itself and does not read its upstream, so each expected value follows from
 * channel and position.
 */
#include "vrex/utils/resample/MultiChanProcessedSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ploven/common/utils/Exceptions.h"
#include "vrex/utils/ScriptedSource.h"

namespace vrex::utils::resample {
namespace {

using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;
using testing::ScriptedSource;

// Produces the frames of a stream of `length` frames per channel, block by block, and marks
// the invalid tail of the last blocks with a value no frame has.
class CountingProcessedSource final : public MultiChanProcessedSource {
 public:
  static constexpr float kTail = -7.0f;

  CountingProcessedSource(ScriptedSource& upstream, int channels, int blockSize, int maxReadSize, int length)
      : MultiChanProcessedSource(upstream, channels, blockSize, maxReadSize), m_length(length) {}

  void close() override {}

  int processCalls = 0;

 protected:
  // The return value tells the base class how many leading frames count. With a length of 20 and
  // blocks of 8, successive calls return 8, 8, 4 and then 0.
  int32_t process(const AudioBlock& buffers) override {
    ++processCalls;
    const int valid = std::clamp(m_length - m_produced, 0, buffers.frames());
    for (int c = 0; c < buffers.channels(); ++c) {
      for (int k = 0; k < buffers.frames(); ++k) {
        buffers[c][static_cast<std::size_t>(k)] = k < valid ? ScriptedSource::sample(c, m_produced + k) : kTail;
      }
    }
    m_produced += valid;
    return valid;
  }

 private:
  int m_length;
  int m_produced = 0;
};

TEST(MultiChanProcessedSourceTest, EmptyReadProducesNothing) {
  ScriptedSource upstream(2, 0);
  CountingProcessedSource source(upstream, 2, 8, 8, 100);
  AudioBuffer none(2, 0);
  EXPECT_EQ(source.readSamples(none.view()), 0);
  // A request for nothing must not use up a block of the stream.
  EXPECT_EQ(source.processCalls, 0);
}

TEST(MultiChanProcessedSourceTest, LongReadIsServedInPiecesOfAtMostTheMaximum) {
  const int block = 8;
  ScriptedSource upstream(2, 0);
  CountingProcessedSource source(upstream, 2, block, block, 1000);
  AudioBuffer dst(2, 3 * block + 5);
  ASSERT_EQ(source.readSamples(dst.view()), 3 * block + 5);
  for (int c = 0; c < 2; ++c) {
    ScriptedSource::expectFrames(dst[c], c, 0, 3 * block + 5);
  }
  // Three whole blocks and a fourth of which 5 frames were handed out: the rest is queued.
  EXPECT_EQ(source.processCalls, 4);
  // The three frames left from the fourth block satisfy this read, so the call count stays at 4.
  AudioBuffer rest(2, block - 5);
  ASSERT_EQ(source.readSamples(rest.view()), block - 5);
  EXPECT_EQ(source.processCalls, 4);
  ScriptedSource::expectFrames(rest[1], 1, 3 * block + 5, block - 5);
}

TEST(MultiChanProcessedSourceTest, PositionedReadAboveTheMaximumIsRefused) {
  ScriptedSource upstream(1, 0);
  // The maximum of 6 is below the block size of 8, which shows that the two limits are
  // independent.
  CountingProcessedSource source(upstream, 1, 8, 6, 100);
  AudioBuffer dst(1, 20);
  try {
    source.readSamples(dst.view(), 0, 7);
    FAIL() << "expected InvalidArgument";
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Read amount 7 > maxReadSize 6");
  }
  // Offset 14 plus 6 ends exactly at frame 20, while offset 15 would run one past it. Receiving
  // frame 0 first also shows that the refused read consumed nothing.
  EXPECT_EQ(source.readSamples(dst.view(), 14, 6), 6);
  ScriptedSource::expectFrames(dst[0].subspan(14), 0, 0, 6);
  EXPECT_THROW(source.readSamples(dst.view(), 15, 6), OutOfRange);
  // A destination with zero channels cannot take the source's one channel.
  AudioBuffer narrow(0, 20);
  EXPECT_THROW(source.readSamples(narrow.view(), 0, 1), OutOfRange);
}

// Reads of random lengths, with a maximum that does not divide the block, against the plain
// stream: no frame lost, repeated or taken from an invalid tail, then short and 0.
TEST(MultiChanProcessedSourceTest, RandomReadsSeeTheExactStreamAndItsEnd) {
  std::mt19937 random(99u);
  for (int trial = 0; trial < 40; ++trial) {
    SCOPED_TRACE("trial " + std::to_string(trial));
    const int block = 1 + static_cast<int>(random() % 16);
    const int maxRead = 1 + static_cast<int>(random() % 20);
    // The length can be 0, in which case the first non-empty read already returns 0.
    const int length = static_cast<int>(random() % 500);
    const int channels = 1 + static_cast<int>(random() % 3);
    ScriptedSource upstream(channels, 0);
    CountingProcessedSource source(upstream, channels, block, maxRead, length);
    int pos = 0;
    bool ended = false;
    while (!ended) {
      AudioBuffer dst(channels, static_cast<int>(random() % 40));
      const int got = source.readSamples(dst.view());
      ASSERT_EQ(got, std::min(dst.frames(), length - pos));
      for (int c = 0; c < channels; ++c) {
        ScriptedSource::expectFrames(dst[c], c, pos, got);
      }
      pos += got;
      // An empty request returns 0 of 0 frames and does not count as the end. When a read stops
      // exactly at the last frame, a later one has to come up short.
      ended = got < dst.frames();
    }
    AudioBuffer after(channels, 5);
    // The end is lasting: a further read gives 0 and does not start handing out the invalid tail.
    EXPECT_EQ(source.readSamples(after.view()), 0);
  }
}

TEST(MultiChanProcessedSourceTest, ReportsTheUpstreamFormat) {
  ScriptedSource upstream(2, 0, 44100.0, 16);
  CountingProcessedSource source(upstream, 2, 8, 8, 0);
  EXPECT_EQ(source.getAudioFormat(), (ploven::common::AudioStreamFormat{44100.0, 2, 16}));
}

}  // namespace
}  // namespace vrex::utils::resample
