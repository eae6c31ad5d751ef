/*
 * Checks a table holding one half of a symmetric windowed sinc, sampled at a given number of
 * entries per input sample. The entries are compared with a direct double-precision evaluation of
 * the same formula, and reads between entries with a straight line through the two neighbours.
 * Size and argument checks cover the limits within which the table can be built.
 */
#include "marlith/dsp/resample/SincLiBuffer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

using marlith::dsp::resample::LinearInterpolatedBuffer;
using marlith::dsp::resample::SincLiBuffer;

namespace {

// The kernel at distance d input samples, straight from its definition: a Hann window
// reaching n samples times a sinc stretched by k.
double kernel(double d, int n, double k) {
  // Beyond n the cosine would rise again, so the window has to be cut off here.
  if (std::fabs(d) >= n) {
    return 0.0;
  }
  const double w = 0.5 + 0.5 * std::cos(M_PI * d / n);
  const double t = d / k;
  // At t = 0 the quotient would be 0/0; the sinc's limit there is 1, which leaves the window
  // alone.
  return t == 0.0 ? w : w * std::sin(M_PI * t) / (M_PI * t);
}

}  // namespace

TEST(SincLiBuffer, TableSizeCoversHalfASampleBeyondTheKernel) {
  // The size is n * ceil(res) + res / 2 + 2 with the half rounded down: 13 * 256 + 128 + 2 = 3458.
  EXPECT_EQ(SincLiBuffer(13, 256.0, 1.0f).getSize(), 3458);
  EXPECT_EQ(SincLiBuffer(80, 4096.0, 1.0f).getSize(), 329730);
  EXPECT_EQ(SincLiBuffer(4, 64.5, 1.0f).getSize(), 4 * 65 + 32 + 2);
  EXPECT_EQ(SincLiBuffer(3, 1.0, 1.0f).getSize(), 5);
  EXPECT_EQ(SincLiBuffer::ceil(64.5), 65);
  EXPECT_FLOAT_EQ(SincLiBuffer(4, 64.0, 1.0f).getScale(), 64.0f / 3.1415927f);
}

TEST(SincLiBuffer, HoldsTheWindowedSinc) {
  struct Case {
    int n;
    double res;
    float k;
  };
  for (const Case c : {Case{4, 64.0, 1.0f}, Case{13, 256.0, 2.0f}, Case{6, 3.0, 1.5f}}) {
    const SincLiBuffer t(c.n, c.res, c.k);
    for (int i = 0; i < t.getSize(); ++i) {
      // Entry i lies i / res input samples from the centre. The tolerance leaves room for float
      // rounding of the double reference.
      EXPECT_NEAR(t.getPos(i), kernel(i / c.res, c.n, c.k), 2e-7) << c.n << " " << i;
      EXPECT_EQ(t.get(-i), t.getPos(i));
    }
    EXPECT_EQ(t.getPos(0), 1.0f);
    // Every entry from distance n on is 0.
    for (int i = ploven::common::utils::toInt(c.n * c.res); i < t.getSize(); ++i) {
      EXPECT_NEAR(t.getPos(i), 0.0f, 1e-9) << i;
    }
  }
  // Stretched by k = 2, the zero crossings move to every second sample.
  const SincLiBuffer stretched(13, 8.0, 2.0f);
  // With 8 entries per sample, entry 8 is distance 1 and entry 16 distance 2. At k = 1 entry 8
  // would already be a zero crossing; here it is about 0.63.
  EXPECT_NEAR(stretched.getPos(8), kernel(1.0, 13, 2.0), 1e-7);
  EXPECT_NEAR(stretched.getPos(16), 0.0f, 1e-7);
  EXPECT_GT(stretched.getPos(8), 0.5f);
}

TEST(SincLiBuffer, InterpolatesLinearlyBetweenEntries) {
  const SincLiBuffer t(4, 16.0, 1.0f);
  for (int i = 0; i + 1 < t.getSize(); ++i) {
    const float lo = t.getPos(i);
    const float hi = t.getPos(i + 1);
    EXPECT_EQ(t.getPreScaled(static_cast<float>(i)), lo);
    EXPECT_FLOAT_EQ(t.getPreScaled(static_cast<float>(i) + 0.25f), 0.25f * (hi - lo) + lo);
  }
  LinearInterpolatedBuffer b(3);
  b.set(0, 1.0f);
  b.set(1, 3.0f);
  EXPECT_EQ(b.get(0.5f), 2.0f);
  // Entry 2 was not set and reads as 0, so halfway between 3 and 0 gives 1.5.
  EXPECT_EQ(b.get(1.5f), 1.5f);
  EXPECT_EQ(b.get(2), 0.0f);
}

TEST(SincLiBuffer, RejectsTablesThatCannotBeWalked) {
  using ploven::common::utils::InvalidArgument;
  EXPECT_THROW(SincLiBuffer(0, 64.0, 1.0f), InvalidArgument);
  EXPECT_THROW(SincLiBuffer(4, 0.0, 1.0f), InvalidArgument);
  EXPECT_THROW(SincLiBuffer(4, std::nan(""), 1.0f), InvalidArgument);
  // 2^20 * 4096 is 2^32 entries, more than a 32-bit int can index.
  EXPECT_THROW(SincLiBuffer(1 << 20, 4096.0, 1.0f), InvalidArgument);
}
