/*
 * Checks a delay counted in samples, which replaces its input in place and puts zeros ahead of the
 * stream. push for single samples and pushArray for pieces must agree.
 */
#include "vrex/utils/buffer/DelayBuffer.h"

#include <gtest/gtest.h>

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
      // Values start at 1 so that a real sample cannot pass for a leading zero.
      stream[i] = static_cast<float>(i + 1);
    }
    // The chunked buffer sees the same stream in uneven pieces: one continuous delay.
    std::vector<float> chunks = stream;
    std::span<float> rest(chunks);
    // The pieces add up to all 40 samples. They include an empty one and some shorter than the
    // delay of 7, so history must carry across calls.
    for (const std::size_t n : {5u, 1u, 0u, 13u, 21u}) {
      chunked.pushArray(rest.first(n));
      rest = rest.subspan(n);
    }
    for (std::size_t i = 0; i < stream.size(); ++i) {
      const float expected = static_cast<int>(i) < delay ? 0.0f : stream[i - static_cast<std::size_t>(delay)];
      EXPECT_EQ(single.push(stream[i]), expected);
      EXPECT_EQ(chunks[i], expected);
    }
  }
  DelayBuffer three(3);
  std::vector<float> v{1, 2, 3, 4, 5};
  three.pushArray(v);
  EXPECT_EQ(v, (std::vector<float>{0, 0, 0, 1, 2}));
  EXPECT_THROW(DelayBuffer(-1), ploven::common::utils::InvalidArgument);
}

}  // namespace
}  // namespace vrex::utils::buffer
