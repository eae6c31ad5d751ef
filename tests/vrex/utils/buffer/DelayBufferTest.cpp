/*
 * Verifies that a delay line returns its input a given number of samples later, whether fed one by
 * one, in blocks, or both. Block pushes overwrite the span with the delayed samples, and the
 * history carries over from call to call.
 */
#include "vrex/utils/buffer/DelayBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <span>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::buffer {
namespace {

TEST(DelayBufferTest, DelaysByExactlyTheGivenSamples) {
  for (const int delay : {0, 1, 3, 7}) {
    SCOPED_TRACE(delay);
    DelayBuffer single(delay);
    DelayBuffer chunked(delay);
    std::vector<float> stream(40);
    for (std::size_t i = 0; i < stream.size(); ++i) {
      stream[i] = static_cast<float>(i + 1);
    }
    // The chunked buffer sees the same stream in uneven pieces: one continuous delay.
    std::vector<float> chunks = stream;
    std::span<float> rest(chunks);
    // The pieces add up to the 40 samples and include an empty one, some shorter than the longest
    // delay and some longer.
    for (const std::size_t n : {5u, 1u, 0u, 13u, 21u}) {
      chunked.pushArray(rest.first(n));
      rest = rest.subspan(n);
    }
    // Single pushes between the pieces continue the same ring.
    DelayBuffer mixed(delay);
    std::vector<float> mixedOut = stream;
    for (std::size_t i = 0; i < mixedOut.size();) {
      if (i % 3 == 0) {
        mixedOut[i] = mixed.push(mixedOut[i]);
        ++i;
      } else {
        // The length is clipped at the end: from position 37 it would be 5, but only 3 samples
        // remain.
        const std::size_t n = std::min<std::size_t>(1 + i % 11, mixedOut.size() - i);
        mixed.pushArray(std::span<float>(mixedOut).subspan(i, n));
        i += n;
      }
    }
    for (std::size_t i = 0; i < stream.size(); ++i) {
      const float expected = static_cast<int>(i) < delay ? 0.0f : stream[i - static_cast<std::size_t>(delay)];
      EXPECT_EQ(single.push(stream[i]), expected);
      EXPECT_EQ(chunks[i], expected);
      EXPECT_EQ(mixedOut[i], expected) << i;
    }
  }
  DelayBuffer three(3);
  std::vector<float> v{1, 2, 3, 4, 5};
  three.pushArray(v);
  // The first three outputs come from the initial zeros; 3, 4 and 5 remain inside the buffer.
  EXPECT_EQ(v, (std::vector<float>{0, 0, 0, 1, 2}));
  EXPECT_THROW(DelayBuffer(-1), ploven::common::utils::InvalidArgument);
}

}  // namespace
}  // namespace vrex::utils::buffer
