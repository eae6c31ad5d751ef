/*
 * Checks a converter that takes planar blocks of one length and hands the same stream back in
 * blocks of another. A round is one sumbit, a look at getNumOutputsAvailable, and that many
 * retrieve calls before the next sumbit. The positions seen through getStepper are back at 0 once
 * a full buffer has been drained. Consecutive sample numbers as input turn a lost, repeated or
 * swapped frame into a wrong value.
 */
#include "vrex/utils/buffer/Bufferizer2.h"

#include <gtest/gtest.h>

#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::buffer {
namespace {

using ploven::common::AudioBuffer;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

// Fills a block with consecutive stream sample numbers, channel c offset by 10000 * c.
void ramp(AudioBuffer& block, int first) {
  for (int c = 0; c < block.channels(); ++c) {
    for (int k = 0; k < block.frames(); ++k) {
      // Float holds these integers exactly, so the tests can compare for equality. The largest is
      // 10000 + 40 * 1024 - 1 = 50959, far below 2^24.
      block[c][static_cast<std::size_t>(k)] = static_cast<float>(10000 * c + first + k);
    }
  }
}

// A reference model: the re-blocked stream is the input stream delayed by the latency.
TEST(Bufferizer2Test, ReblocksTheStreamAcrossSizesAndDelaysItByItsLatency) {
  struct Case {
    int in;
    int out;
    bool prefill;
  };
  const std::vector<Case> cases = {{128, 1024, true}, {128, 1024, false}, {1024, 128, false}, {64, 64, true},
                                   {1, 8, true},      {8, 1, true},       {256, 32, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.in) + " -> " + std::to_string(c.out) + (c.prefill ? " prefilled" : ""));
    Bufferizer2 b(2, c.in, c.out, c.prefill);
    // getLatency reports a delay for upsizing even without prefill, but then no zeros go ahead of
    // the stream, so the expected shift is 0.
    const int delay = c.prefill ? b.getLatency() : 0;
    AudioBuffer in(2, c.in);
    AudioBuffer out(2, c.out);
    int written = 0;
    int read = 0;
    for (int step = 0; step < 40; ++step) {
      ramp(in, written);
      b.sumbit(in.view());
      written += c.in;
      const int available = b.getNumOutputsAvailable();
      for (int i = 0; i < available; ++i) {
        b.retrieve(out.view());
        for (int ch = 0; ch < 2; ++ch) {
          for (int k = 0; k < c.out; ++k) {
            // With a delay of 896, output frames 0 to 895 map to negative input frames and must be
            // silent; output frame 896 carries input frame 0.
            const int frame = read + k - delay;
            const float expected = frame < 0 ? 0.0f : static_cast<float>(10000 * ch + frame);
            ASSERT_EQ(out[ch][static_cast<std::size_t>(k)], expected) << "frame " << read + k;
          }
        }
        read += c.out;
      }
    }
    // Everything written, plus the leading zeros, comes out except an incomplete last block. For
    // 128 -> 1024 prefilled that is 5120 + 896 = 6016, rounded down to 5120.
    EXPECT_EQ(read, written + delay - (written + delay) % c.out);
  }
}

TEST(Bufferizer2Test, PrefilledUpsizingStartsWithOneBlockAvailable) {
  Bufferizer2 b(1, 128, 1024, true);
  // 1024 - 128 = 896 zeros in front let the very first input block complete an output block.
  EXPECT_EQ(b.getLatency(), 896);
  EXPECT_EQ(b.getStepper().getWritePos(), 896);
  AudioBuffer in(1, 128);
  AudioBuffer out(1, 1024);
  b.sumbit(in.view());
  EXPECT_EQ(b.getNumOutputsAvailable(), 1);
  b.retrieve(out.view());
  EXPECT_EQ(b.getStepper().getWritePos(), 0);
  EXPECT_EQ(b.getStepper().getReadPos(), 0);
  // The zeros are spent after the first retrieve: seven blocks give 896 frames, still short of
  // 1024, and the eighth completes the output.
  for (int i = 0; i < 7; ++i) {
    b.sumbit(in.view());
    EXPECT_EQ(b.getNumOutputsAvailable(), 0);
  }
  b.sumbit(in.view());
  EXPECT_EQ(b.getNumOutputsAvailable(), 1);
  EXPECT_EQ(Bufferizer2(1, 128, 1024, false).getLatency(), 896);
  // One block of 1024 covers eight outputs of 128 at once, so downsizing has nothing to wait for.
  EXPECT_EQ(Bufferizer2(1, 1024, 128, true).getLatency(), 0);
}

TEST(Bufferizer2Test, DownsizingProtocolAndItsMisuse) {
  Bufferizer2 b(1, 1024, 128, false);
  AudioBuffer in(1, 1024);
  AudioBuffer out(1, 128);
  ramp(in, 0);
  b.sumbit(in.view());
  EXPECT_EQ(b.getNumOutputsAvailable(), 8);

  // A second block before all eight were retrieved does not fit: nothing is copied.
  AudioBuffer other(1, 1024);
  ramp(other, 5000);
  EXPECT_THROW(b.sumbit(other.view()), OutOfRange);
  EXPECT_EQ(b.getStepper().getWritePos(), 1024);

  // The blocks start at 0, 128, up to 896. Had the refused block been stored over the first one,
  // they would start at 5000.
  for (int i = 0; i < 8; ++i) {
    b.retrieve(out.view());
    EXPECT_EQ(out[0][0], static_cast<float>(128 * i));
  }
  EXPECT_EQ(b.getStepper().getWritePos(), 0);
  EXPECT_EQ(b.getStepper().getReadPos(), 0);
  // A ninth retrieve reads the stale start of the buffer; the protocol forbids it.
  b.retrieve(out.view());
  EXPECT_EQ(out[0][0], 0.0f);
}

TEST(Bufferizer2Test, RejectsBadSizesAndShapes) {
  // 96 shows that being positive is not enough. The sizes accepted in these tests are powers of
  // two.
  for (const int size : {0, 96, -4}) {
    EXPECT_THROW(Bufferizer2(1, size, 128, false), InvalidArgument) << size;
    EXPECT_THROW(Bufferizer2(1, 128, size, false), InvalidArgument) << size;
  }
  Bufferizer2 b(2, 64, 128, false);
  AudioBuffer mono(1, 64);
  AudioBuffer shortBlock(2, 32);
  AudioBuffer out(2, 128);
  // Channel count and frame count are checked separately, and a retrieve target is measured
  // against the output size.
  EXPECT_THROW(b.sumbit(mono.view()), InvalidArgument);
  EXPECT_THROW(b.sumbit(shortBlock.view()), InvalidArgument);
  EXPECT_THROW(b.retrieve(shortBlock.view()), InvalidArgument);
  EXPECT_EQ(b.toString(), "Bufferizer2 [inputSize=64, outputSize=128]");
}

}  // namespace
}  // namespace vrex::utils::buffer
