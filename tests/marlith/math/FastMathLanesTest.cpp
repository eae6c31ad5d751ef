#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <vector>

#include "marlith/math/FastMath.h"
#include "marlith/math/FastMathLanes.h"

namespace {

using marlith::math::FastMath;
using marlith::math::FastMathLanes;

// Every lane takes the branch its point would take alone: zeros of both signs, negligible x,
// each kernel interval, the left half-plane, infinities and NaN, paired in both lane orders.
TEST(FastMathLanes, EachLaneIsBitForBitTheScalarAtan2) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> values = {0.0,     -0.0,    1.0,
                                      -1.0,    0.3,     -0.3,
                                      2.0,     -2.0,    0.41421356237309503,
                                      5.0,     -7.5,    1e-300,
                                      4e-320,  -4e-320, 1e300,
                                      -1e300,  inf,     -inf,
                                      nan,     3.25,    -1e-17,
                                      123.456, 0.999,   2.414213562373095};
  for (const double y0 : values) {
    for (const double x0 : values) {
      const double y1 = -x0 * 0.5;
      const double x1 = y0 + 1.0;
      alignas(16) double got[2];
      _mm_store_pd(got, FastMathLanes::atan2(_mm_set_pd(y1, y0), _mm_set_pd(x1, x0)));
      EXPECT_EQ(std::bit_cast<uint64_t>(got[0]), std::bit_cast<uint64_t>(FastMath::atan2(y0, x0)))
          << "atan2(" << y0 << ", " << x0 << ")";
      EXPECT_EQ(std::bit_cast<uint64_t>(got[1]), std::bit_cast<uint64_t>(FastMath::atan2(y1, x1)))
          << "atan2(" << y1 << ", " << x1 << ")";
    }
  }
}

}  // namespace
