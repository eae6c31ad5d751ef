/*
 * Checks running means connected in series, each push feeding one sample and returning the
 * smoothed one. The constructor takes the number of stages and then their common length. Results
 * are compared with directly computed convolutions, and the reported latency with the place where
 * an impulse peaks.
 */
#include "vrex/utils/MultiAvgBuffer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils {
namespace {

TEST(MultiAvgBufferTest, LengthOnePassesValuesThrough) {
  MultiAvgBuffer b(3, 1);
  for (const float v : {3.5f, -1.0f, 0.25f, 1e6f}) {
    EXPECT_EQ(b.push(v), v);
    EXPECT_EQ(b.getValue(), v);
  }
  EXPECT_EQ(b.getLatency(), 0.0f);
}

// The impulse response of three running means is the triple box convolution: 3L - 2 taps,
// peaked at the reported latency.
TEST(MultiAvgBufferTest, ImpulseResponseIsThreeBoxesInSeries) {
  const int length = 11;
  MultiAvgBuffer b(3, length);
  // Each stage delays by (length - 1) / 2 samples, so three stages of 11 give 3 * 5 = 15.
  EXPECT_EQ(b.getLatency(), 15.0f);

  std::vector<double> box(static_cast<std::size_t>(length), 1.0 / length);
  // A single 1 leaves the first convolution unchanged; the kernel then grows from 11 to 21 to 31
  // taps.
  std::vector<double> kernel{1.0};
  for (int stage = 0; stage < 3; ++stage) {
    std::vector<double> next(kernel.size() + box.size() - 1, 0.0);
    for (std::size_t i = 0; i < kernel.size(); ++i) {
      for (std::size_t j = 0; j < box.size(); ++j) {
        next[i + j] += kernel[i] * box[j];
      }
    }
    kernel = next;
  }
  ASSERT_EQ(kernel.size(), static_cast<std::size_t>(3 * length - 2));

  std::size_t peak = 0;
  float peakValue = 0.0f;
  // The five extra pushes check that the output returns to zero once the impulse has left every
  // stage.
  for (std::size_t n = 0; n < kernel.size() + 5; ++n) {
    const float y = b.push(n == 0 ? 1.0f : 0.0f);
    const double expected = n < kernel.size() ? kernel[n] : 0.0;
    EXPECT_NEAR(y, expected, 1e-6) << n;
    if (y > peakValue) {
      peakValue = y;
      peak = n;
    }
  }
  EXPECT_EQ(static_cast<float>(peak), b.getLatency());
}

TEST(MultiAvgBufferTest, RejectsLengthBelowOne) {
  EXPECT_THROW(MultiAvgBuffer(3, 0), ploven::common::utils::InvalidArgument);
  EXPECT_EQ(MultiAvgBuffer(2, 5).getLatency(), 4.0f);
}

}  // namespace
}  // namespace vrex::utils
