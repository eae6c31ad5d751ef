/*
 * Checks a delay counted in calls, not samples: delay works in place and swaps the caller's block
 * for the one given a fixed number of calls earlier, or zeros until there is one.
 */
#include "vrex/utils/buffer/DelayArrayBuffer.h"

#include <gtest/gtest.h>

#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::buffer {
namespace {

TEST(DelayArrayBufferTest, HandsBackTheBlockOfDelayCallsEarlier) {
  DelayArrayBuffer twoCalls(2, 4);
  std::vector<float> a{1, 2, 3, 4};
  std::vector<float> b{5, 6, 7, 8};
  std::vector<float> c{9, 10, 11, 12, 99};  // longer than the length: the tail is untouched
  twoCalls.delay(a);
  twoCalls.delay(b);
  twoCalls.delay(c);
  EXPECT_EQ(a, std::vector<float>(4, 0.0f));
  EXPECT_EQ(b, std::vector<float>(4, 0.0f));
  EXPECT_EQ(c, (std::vector<float>{1, 2, 3, 4, 99}));

  DelayArrayBuffer none(0, 3);
  std::vector<float> d{1, 2, 3};
  none.delay(d);
  EXPECT_EQ(d, (std::vector<float>{1, 2, 3}));

  // A delay of 0 passes data through but keeps the length check: two samples are too few for a
  // length of 3.
  std::vector<float> tooShort(2);
  EXPECT_THROW(none.delay(tooShort), ploven::common::utils::OutOfRange);
  EXPECT_THROW(DelayArrayBuffer(-1, 4), ploven::common::utils::InvalidArgument);
}

}  // namespace
}  // namespace vrex::utils::buffer
