/*
 * Feeds a fixed-length running sum and checks it while it fills, once it is full and over long
 * runs, then checks that a zero length is refused.
 */
#include "marlith/dsp/AverageBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>

#include "ploven/common/utils/Exceptions.h"

using marlith::dsp::AverageBuffer;

TEST(AverageBuffer, RampsUpAndDropsTheOldestValue) {
  AverageBuffer b(4);
  EXPECT_EQ(b.getSum(), 0.0f);
  for (int i = 0; i < 4; ++i) {
    b.push(4.0f);
    EXPECT_EQ(b.getSum(), 4.0f * static_cast<float>(i + 1));
  }
  EXPECT_EQ(b.getAverage(), 4.0f);
  b.push(0.0f);
  EXPECT_EQ(b.getSum(), 12.0f);
  EXPECT_EQ(b.getLength(), 4);
}

TEST(AverageBuffer, FollowsAWindowedSum) {
  for (int length : {1, 3, 16}) {
    AverageBuffer b(length);
    std::deque<double> window;
    for (int i = 0; i < 500; ++i) {
      // The sample is rounded to float before both sides see it, so the 1e-4 limit covers only the
      // buffer's own summation error, however many values have entered and left.
      const float x = static_cast<float>(std::sin(i * 0.37) * 3.0);
      b.push(x);
      window.push_back(x);
      if (static_cast<int>(window.size()) > length) {
        window.pop_front();
      }
      double exact = 0.0;
      for (double v : window) {
        exact += v;
      }
      ASSERT_NEAR(b.getSum(), exact, 1e-4) << "length " << length << " push " << i;
    }
  }
}

TEST(AverageBuffer, RejectsEmptyWindow) {
  EXPECT_THROW(AverageBuffer(0), ploven::common::utils::InvalidArgument);
}
