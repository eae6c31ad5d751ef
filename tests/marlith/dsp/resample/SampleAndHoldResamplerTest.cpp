/*
 * Checks a resampler that repeats or drops input samples without blending them. The sources hold
 * the ramp 1, 2, 3, ..., so an output value v shows that position v - 1 was read. The read
 * position carries over from call to call, so the expected blocks only make sense in order, down
 * to the 0 count that marks the end.
 */
#include "marlith/dsp/resample/SampleAndHoldResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "marlith/dsp/resample/ResampleTestSupport.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"

using marlith::dsp::resample::SampleAndHoldResampler;
using resample_test::ArraySource;
using resample_test::Call;

TEST(SampleAndHoldResampler, RepeatsAndEndsOnTheInputSamples) {
  {
    ArraySource src(resample_test::ramp(1, 6));
    SampleAndHoldResampler r(src, 2.0, 4);
    EXPECT_EQ(r.getLatency(), 0.0);
    resample_test::expectCalls(r, {{4, {1, 1, 2, 2}}, {4, {3, 3, 4, 4}}, {4, {5, 5, 6, 6}},
                                   {0, {0, 0, 0, 0}}});
  }
  {
    ArraySource src(resample_test::ramp(1, 6));
    SampleAndHoldResampler r(src, 1.0, 4);
    resample_test::expectCalls(r, {{4, {1, 2, 3, 4}}, {2, {5, 6, 0, 0}}, {0, {0, 0, 0, 0}}});
  }
  {
    // Dropping every other sample: ratio 1/2 reads positions 0, 2, 4, ...
    ArraySource src(resample_test::ramp(1, 8));
    SampleAndHoldResampler r(src, 0.5, 4);
    resample_test::expectCalls(r, {{2, {1, 3}}, {2, {5, 7}}, {0, {0, 0}}});
  }
}

// A call whose last read lands exactly on the end marker still counts as full.
TEST(SampleAndHoldResampler, LastIndexOnTheEndMarkerCountsAsFull) {
  ArraySource src(resample_test::ramp(1, 6));
  SampleAndHoldResampler r(src, 1.0, 4);
  // The second call reads positions 4, 5 and 6. Position 6 is one past the last sample, so it
  // gives 0 but is still counted; the four-long call in the test above also reaches 7 and reports
  // 2.
  resample_test::expectCalls(r, {{4, {1, 2, 3, 4}}, {3, {5, 6, 0}}, {0, {0}}});
}

TEST(SampleAndHoldResampler, StaysAtZeroAfterTheEndAndEmptyCallsReadNothing) {
  ArraySource src(resample_test::ramp(1, 6));
  SampleAndHoldResampler r(src, 0.5, 4);
  EXPECT_EQ(resample_test::call(r, 0).count, 0);
  EXPECT_EQ(src.calls(), 0);
  const resample_test::Stream s = resample_test::drain(r, 5);
  EXPECT_EQ(s.counts, 3);
  EXPECT_EQ(s.valid, (std::vector<float>{1, 3, 5}));
  // At ratio 0.5 these 1400 outputs would span 2800 more input positions, so a count that came
  // back after the end would show here.
  for (int i = 0; i < 200; ++i) {
    EXPECT_EQ(resample_test::call(r, 7).count, 0);
  }
  EXPECT_EQ(resample_test::call(r, 0).count, 0);
}

TEST(SampleAndHoldResampler, RejectsRatiosAndBlocksItCannotRun) {
  using ploven::common::utils::InvalidArgument;
  ArraySource src({});
  // 1e-300 is positive and finite, but a single output would advance 1e300 input samples, so
  // checking only sign and finiteness would let it through.
  for (double ratio : {0.0, -1.0, std::nan(""), std::numeric_limits<double>::infinity(), 1e-300}) {
    EXPECT_THROW(SampleAndHoldResampler(src, ratio, 4), InvalidArgument) << ratio;
  }
  EXPECT_THROW(SampleAndHoldResampler(src, 1.0, 0), InvalidArgument);
}

TEST(SampleAndHoldResampler, ResamplingAllocatesNothing) {
  ArraySource src(resample_test::ramp(1, 10000));
  SampleAndHoldResampler r(src, 48000.0 / 44100.0, 256);
  std::vector<float> out(300);
  // Created after the source, resampler and output vector, so that their own allocations stay out
  // of the count.
  testing_support::AllocationCounter counter;
  // Each call needs about 276 input samples, more than one block of 256. The input yields about
  // 10884 of the 15000 outputs, so the last calls cover the path after the end too.
  for (int i = 0; i < 50; ++i) {
    r.resample(out);
  }
  EXPECT_EQ(counter.count(), 0u);
}
