/*
 * Checks a resampler that draws straight lines between neighbouring input samples and runs one
 * input sample late. Ramp inputs make the expected values easy to derive, since a line through a
 * ramp is the ramp itself. Invalid ratios and block sizes must fail at construction.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "marlith/dsp/resample/ResampleTestSupport.h"
#include "marlith/dsp/resample/SweepableLinearResampler.h"
#include "ploven/common/utils/Exceptions.h"

using marlith::dsp::resample::SweepableLinearResampler;
using resample_test::ArraySource;

TEST(SweepableLinearResampler, DelaysByOneSample) {
  ArraySource src(resample_test::ramp(1, 6));
  SweepableLinearResampler r(src, 1.0, 4);
  EXPECT_EQ(r.getLatency(), 1.0);
  EXPECT_EQ(r.getSubSampleDelay(), 0.0);
  // The delay puts a 0 in front. The counts add up to the input length of 6, while the sample 6
  // itself appears just after the two counted outputs of the second call.
  resample_test::expectCalls(r, {{4, {0, 1, 2, 3}}, {2, {4, 5, 6, 0}}, {0, {0, 0, 0, 0}}});
}

TEST(SweepableLinearResampler, InterpolatesBetweenNeighbours) {
  // Output k lies at input position k / ratio - 1; on a ramp 1, 2, 3, ... that is the value
  // k/ratio.
  ArraySource src(resample_test::ramp(1, 8));
  SweepableLinearResampler r(src, 2.5, 4);
  const resample_test::Stream s = resample_test::drain(r, 3);
  // Stops the test here if too few outputs arrive, because the loop indexes the first 20 (8 inputs
  // * 2.5).
  ASSERT_GE(s.valid.size(), 20u);
  for (std::size_t k = 0; k < 20; ++k) {
    EXPECT_NEAR(s.valid[k], static_cast<double>(k) / 2.5, 1e-6) << k;
  }
}

TEST(SweepableLinearResampler, RejectsRatiosAndBlocksItCannotRun) {
  using ploven::common::utils::InvalidArgument;
  ArraySource src({});
  for (double ratio : {0.0, -2.0, std::nan("")}) {
    EXPECT_THROW(SweepableLinearResampler(src, ratio, 4), InvalidArgument) << ratio;
  }
  EXPECT_THROW(SweepableLinearResampler(src, 1.0, -1), InvalidArgument);
}
