/*
 * Converts edge-case floats four at a time with toInt4 and requires each lane to equal the scalar
 * toInt of the same float widened to double.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

#include "marlith/math/FloatToIntLanes.h"
#include "ploven/common/utils/FloatToInt.h"

namespace {

using marlith::math::toInt4;

TEST(FloatToIntLanes, FourLanesGiveTheScalarResults) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const std::vector<float> values = {
      0.0f,    -0.0f,       0.5f,          -0.5f,         1.0f,           -1.99f,         3.75f,    1e-40f,
      -1e-40f, 16777217.0f, 2147483520.0f, 2147483648.0f, -2147483648.0f, -2147483904.0f, 3e9f,     -3e9f,
      inf,     -inf,        nan,           -nan,          1234.999f,      -98765.5f,      3457.25f, 4096.0f};
  // The bound keeps the unaligned four-float load inside the vector. The 24 values make six full
  // groups; a leftover of one to three would be skipped untested.
  for (std::size_t i = 0; i + 3 < values.size(); i += 4) {
    alignas(16) int32_t got[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(got), toInt4(_mm_loadu_ps(&values[i])));
    for (std::size_t l = 0; l < 4; ++l) {
      EXPECT_EQ(got[l], ploven::common::utils::toInt(static_cast<double>(values[i + l]))) << values[i + l];
    }
  }
}

}  // namespace
