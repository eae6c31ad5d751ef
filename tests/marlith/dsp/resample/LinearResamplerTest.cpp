#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "marlith/dsp/resample/LinearResampler.h"
#include "marlith/dsp/resample/ResampleTestSupport.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"

using marlith::dsp::resample::LinearResampler;
using marlith::math::Fraction;
using resample_test::ArraySource;

TEST(LinearResampler, WorkedCases) {
  {
    ArraySource src(resample_test::ramp(1, 6));
    LinearResampler r(src, Fraction(2, 1), 4);
    EXPECT_EQ(r.getLatency(), 1.0);
    resample_test::expectCalls(r, {{4, {0, 0.5f, 1, 1.5f}},
                                   {4, {2, 2.5f, 3, 3.5f}},
                                   {4, {4, 4.5f, 5, 5.5f}},
                                   {0, {6, 3, 0, 0}}});
  }
  {
    ArraySource src(resample_test::ramp(1, 8));
    LinearResampler r(src, Fraction(1, 2), 4);
    resample_test::expectCalls(r,
                               {{2, {0, 2}}, {2, {4, 6}}, {0, {8, 0}}, {0, {0, 0}}, {0, {0, 0}}});
  }
}

// The phase is an exact rational, so output k is the interpolation at exactly
// k · den_step / den - 1, however long the stream: compared here with that position computed
// afresh for every output (not accumulated), on a noise input where any drift of the read
// index shows.
TEST(LinearResampler, ExactPhaseNeverDrifts) {
  const int n = 400000;
  const std::vector<float> x = resample_test::noise(n, 1);
  ArraySource src(x);
  // 44100 Hz to 48000 Hz: one output advances 147/160 input samples.
  LinearResampler r(src, Fraction(48000, 44100), 1000);
  const resample_test::Stream s = resample_test::drain(r, 777);
  auto input = [&](int64_t i) { return i < 0 || i >= n ? 0.0f : x[static_cast<std::size_t>(i)]; };
  int exactHits = 0;
  for (std::size_t k = 0; k < s.valid.size(); ++k) {
    const int64_t units = static_cast<int64_t>(k) * 147 - 160;  // in 1/160 input sample
    const int64_t i = units >= 0 ? units / 160 : -1;
    const int64_t rem = units - i * 160;
    const float a = input(i);
    const float b = input(i + 1);
    const float expected = (static_cast<float>(rem) * (1.0f / 160.0f)) * (b - a) + a;
    ASSERT_EQ(std::memcmp(&s.valid[k], &expected, sizeof(float)), 0) << "output " << k;
    if (rem == 0) {
      ASSERT_EQ(s.valid[k], a);
      ++exactHits;
    }
  }
  EXPECT_GT(exactHits, 2700);
  // Outputs at input positions -1 .. n - 1 (exclusive) are the valid ones: n · 160/147 of them.
  EXPECT_EQ(s.counts, (static_cast<int64_t>(n) * 160 + 146) / 147);
}

TEST(LinearResampler, RejectsRatiosItCannotRun) {
  using ploven::common::utils::InvalidArgument;
  ArraySource src({});
  EXPECT_THROW(LinearResampler(src, Fraction(0, 1), 4), InvalidArgument);
  EXPECT_THROW(LinearResampler(src, Fraction(-1, 2), 4), InvalidArgument);
  EXPECT_THROW(LinearResampler(src, Fraction(1, 2), 0), InvalidArgument);
  // A phase step that cannot be held in 32 bits.
  EXPECT_THROW(LinearResampler(src, Fraction(1, int64_t{1} << 40), 4), InvalidArgument);
  EXPECT_THROW(LinearResampler(src, Fraction(int64_t{1} << 40, 3), 4), InvalidArgument);
}

TEST(LinearResampler, ResamplingAllocatesNothing) {
  ArraySource src(resample_test::ramp(1, 10000));
  LinearResampler r(src, Fraction(1, 4), 64);
  std::vector<float> out(100);
  testing_support::AllocationCounter counter;
  for (int i = 0; i < 50; ++i) {
    r.resample(out);
  }
  EXPECT_EQ(counter.count(), 0u);
}
