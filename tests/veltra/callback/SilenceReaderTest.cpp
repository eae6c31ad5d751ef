/*
 * Checks that a SilenceReader zeroes the whole view it is given, returns that view's length and
 * adds it to a running counter.
 */
#include "veltra/callback/SilenceReader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ploven/common/PlanarView.h"

namespace veltra::callback {
namespace {

using ploven::common::AudioBuffer;

TEST(SilenceReaderTest, FillsWholeBlocksWithZerosAndCountsThem) {
  SilenceReader silence;
  AudioBuffer block(2, 100);
  for (int c = 0; c < 2; ++c) {
    std::fill(block[c].begin(), block[c].end(), 3.0f);
  }
  EXPECT_EQ(100, silence.read(block.view(), 7));  // the count argument is not used
  EXPECT_EQ(40, silence.read(block.view().slice(10, 40), 40));
  // 100 + 40: a frame counts once, whatever the number of channels.
  EXPECT_EQ(140, silence.counter());
  for (int c = 0; c < 2; ++c) {
    for (float x : block[c]) {
      EXPECT_EQ(0.0f, x);
    }
  }
}

}  // namespace
}  // namespace veltra::callback
