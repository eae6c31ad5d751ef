/*
 * Checks AudioMath's conversions to int at their edges: exact halves, the limits of the int range,
 * NaN and values far too large. Each test runs a table of inputs with exact expected results.
 */
#include "marlith/audio/AudioMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

using marlith::audio::AudioMath;

TEST(AudioMath, AdjustPowerOf2FollowsTheRateWithExclusiveBoundaries) {
  struct Case {
    int size;
    double rate;
    int expected;
  };
  const Case cases[] = {
      {4096, 44100, 4096},         {4096, 48000, 4096},  {4096, 32000, 4096},
      {4096, 22050, 2048},         {4096, 96000, 8192},  {4096, 192000, 16384},
      {4096, 0.707 * 44100, 4096}, {4096, 1.414 * 44100, 4096}, {4096, 0.3535 * 44100, 2048},
      {4096, 0.3 * 44100, 1024},   {4096, 11025, 1024},  {4096, 62357, 4096},
      {4096, 62358, 8192},         {4096, std::nan(""), 4096}, {3, 22050, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioMath::adjustPowerOf2(c.size, 44100.0, c.rate), c.expected) << c.rate;
  }
  const std::vector<int> sizes = {512, 1024, 4096};
  EXPECT_EQ(AudioMath::adjustPowerOf2(sizes, 44100.0, 96000.0), (std::vector<int>{1024, 2048, 8192}));
  EXPECT_EQ(sizes, (std::vector<int>{512, 1024, 4096}));
}

TEST(AudioMath, PowersOfTwo) {
  const std::pair<int, int> ceiling[] = {{-5, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4},
                                         {1024, 1024}, {1025, 2048}, {1 << 30, 1 << 30}};
  for (auto [n, expected] : ceiling) {
    EXPECT_EQ(AudioMath::getCeilingPowerOf2(n), expected) << n;
  }
  // The result is the next power of two upwards and at least 2: 361.984 gives 512 although 256 is
  // closer.
  const std::pair<double, int> nearest[] = {{361.984, 512}, {1.5, 2}, {-1.0, 2}, {2.0, 2},
                                            {2.0000001, 4}, {1073741824.0, 1 << 30}};
  for (auto [x, expected] : nearest) {
    EXPECT_EQ(AudioMath::nearestPowerOf2(x), expected) << x;
  }
  // Beyond 2^30 the doubling would leave the int range.
  using ploven::common::utils::InvalidArgument;
  EXPECT_THROW(AudioMath::getCeilingPowerOf2((1 << 30) + 1), InvalidArgument);
  EXPECT_THROW(AudioMath::nearestPowerOf2(1073741825.0), InvalidArgument);
}

TEST(AudioMath, FrequencyToBinRoundsHalvesDown) {
  EXPECT_EQ(AudioMath::normalizedFreq2bin(0.25, 1024), 256);
  // 1000 * 2048 / 44100 is 46.44, so bin 46.
  EXPECT_EQ(AudioMath::freq2bin(1000, 44100, 2048), 46);
  EXPECT_EQ(AudioMath::normalizedFreq2bin(10.5 / 1024.0, 1024), 10);
  EXPECT_EQ(AudioMath::normalizedFreq2bin(10.5002 / 1024.0, 1024), 11);
  EXPECT_EQ(AudioMath::normalizedFreq2bin(std::nan(""), 1024), 0);
  EXPECT_EQ(AudioMath::normalizedFreq2bin(1e300, 1024), std::numeric_limits<int>::max());
}

// Adding 0.5 to 0.49999999999999994 gives 1.0 in double, so a plain floor(x + 0.5) would fail
// here. Large values keep their low 32 bits: 4294967297 is 2^32 + 1 and gives 1, while 1e300
// saturates at the largest 64-bit integer, whose low bits are all ones, giving -1.
TEST(AudioMath, RoundTakesHalvesTowardPlusInfinityAndKeepsLowBits) {
  const std::vector<double> v = {1.5, -1.5, 2.4999, 2.5, -2.5, 0.49999999999999994, -0.5,
                                 std::nan(""), 4294967297.0, 1e300, -1e300};
  EXPECT_EQ(AudioMath::round(v), (std::vector<int>{2, -1, 2, 3, -2, 0, 0, 0, 1, -1, 0}));
}
