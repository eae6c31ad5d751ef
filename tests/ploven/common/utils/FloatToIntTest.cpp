/*
 * Pins down how doubles become integers and how integer division behaves at the edges. Conversion
 * truncates toward zero, clamps to the target type's limits and turns NaN into 0; rounding is
 * built on that same truncation. Division by zero raises an error.
 */
#include "ploven/common/utils/FloatToInt.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

using namespace ploven::common::utils;

namespace {

struct TruncCase {
  double x;
  int32_t expected;
};

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr int32_t kMax = std::numeric_limits<int32_t>::max();
constexpr int32_t kMin = std::numeric_limits<int32_t>::min();

}  // namespace

TEST(FloatToInt, TruncatesSaturatesAndZeroesNaN) {
  const TruncCase cases[] = {
      {0.0, 0},          {-0.0, 0},          {0.99, 0},         {-0.99, 0},
      {1.5, 1},          {-1.5, -1},         {2147483646.9, 2147483646},
      {2147483647.0, kMax}, {2147483648.0, kMax}, {1e300, kMax}, {kInf, kMax},
      {-2147483648.0, kMin}, {-2147483649.0, kMin}, {-kInf, kMin},
      {std::nan(""), 0},
  };
  for (const auto& c : cases) {
    // The input is streamed into the message because all cases share this one assertion.
    EXPECT_EQ(toInt(c.x), c.expected) << c.x;
  }
}

TEST(FloatToInt, LongSaturatesAtItsOwnLimits) {
  EXPECT_EQ(toLong(9.3e18), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(toLong(-9.3e18), std::numeric_limits<int64_t>::min());
  // 2^32 + 0.5 lies beyond int32 range, so a path through the 32-bit conversion would give
  // 2147483647 here.
  EXPECT_EQ(toLong(4294967296.5), 4294967296LL);
  EXPECT_EQ(toLong(std::nan("")), 0);
}

TEST(FloatToInt, RoundingAddsHalfThenTruncates) {
  EXPECT_EQ(roundToInt(0.49), 0);
  EXPECT_EQ(roundToInt(0.5), 1);
  EXPECT_EQ(roundToInt(300.6), 301);
  // Truncation toward zero after the add: -0.5 + 0.5 = 0, -1.2 + 0.5 = -0.7 -> 0.
  EXPECT_EQ(roundToInt(-0.5), 0);
  EXPECT_EQ(roundToInt(-1.2), 0);
  // -1.6 + 0.5 = -1.1, which truncates to -1.
  EXPECT_EQ(roundToInt(-1.6), -1);
  EXPECT_EQ(roundToInt(std::nan("")), 0);
}

TEST(FloatToInt, DivisionTruncatesAndRejectsZero) {
  EXPECT_EQ(divide(-7, 2), -3);
  EXPECT_EQ(remainder(-7, 2), -1);
  EXPECT_EQ(remainder(7, -2), 1);
  // The true quotient 2147483648 does not fit in int32. Plain C++ division would be undefined
  // here, but the expected result wraps back to the minimum, with remainder 0.
  EXPECT_EQ(divide(kMin, -1), kMin);
  EXPECT_EQ(remainder(kMin, -1), 0);
  EXPECT_THROW(divide(1, 0), ArithmeticError);
  EXPECT_THROW(remainder(1, 0), ArithmeticError);
}

