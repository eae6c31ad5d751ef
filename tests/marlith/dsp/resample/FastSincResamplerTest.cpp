#include "marlith/dsp/resample/FastSincResampler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "marlith/dsp/resample/FastSincLiConvolvedAudioSource.h"
#include "marlith/dsp/resample/ResampleTestSupport.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "support/AllocationCounter.h"

using marlith::dsp::resample::FastSincLiConvolvedAudioSource;
using marlith::dsp::resample::FastSincResampler;
using resample_test::ArraySource;

TEST(FastSincResampler, AtRatioOneDelaysByItsHalfWidth) {
  ArraySource src(resample_test::ramp(1, 20));
  FastSincResampler r(src, 4, 8, 44100.0, 1.0, 64.0);
  EXPECT_EQ(r.getSubSampleDelay(), 0.0);
  resample_test::expectRampDelayedByFour(r);
}

TEST(FastSincResampler, HalfWidthGrowsToSpanThreeStretchedSamples) {
  struct Case {
    int n;
    double ratio;
    int grown;
  };
  for (const Case c : {Case{4, 0.5, 6}, Case{4, 0.25, 12}, Case{13, 0.25, 13}, Case{4, 2.0, 4},
                       Case{1, 1.0, 3}, Case{20, 0.1, 30}}) {
    ArraySource src({});
    FastSincResampler r(src, c.n, 64, 44100.0, c.ratio, 16.0);
    EXPECT_EQ(r.getHalfWidth(), c.grown) << c.n << " at " << c.ratio;
    EXPECT_EQ(r.getLatency(), static_cast<double>(c.grown));
    EXPECT_EQ(r.getKernel().getSize(), c.grown * 16 + 8 + 2);
  }
}

// Every output, bit for bit, against the convolution written out directly: a double position
// advanced by the step, the nearest sample as centre, and a float table position that starts
// at the earliest tap and walks the table in float steps of res per sample. The block is
// longer than the input, so the window moves only once, by the block size.
TEST(FastSincResampler, OutputIsTheInterpolatedTapSumInItsFixedOrder) {
  const int length = 3000;
  const int blockSize = 4096;
  const std::vector<float> x = resample_test::noise(length, 3);
  for (double ratio : {48000.0 / 44100.0, 44100.0 / 48000.0, 0.3}) {
    ArraySource src(x);
    FastSincResampler r(src, 13, blockSize, 44100.0, ratio, 256.0);
    const resample_test::Stream s = resample_test::drain(r, 100);
    const int n = r.getHalfWidth();
    const auto& table = r.getKernel();
    const float pi = 3.1415927f;
    const float scale = 256.0f / pi;
    const float tableStart = (static_cast<float>(-n) * pi) * scale;
    const float tableStep = scale * pi;
    const double step = 1.0 / ratio;
    const float gain = static_cast<float>(std::min(1.0, ratio));
    // Window index 2n + 1 holds the first input sample once the block has arrived.
    auto input = [&](int i) {
      const int j = i - (2 * n + 1);
      return j < 0 || j >= length ? 0.0f : x[static_cast<std::size_t>(j)];
    };
    double position = static_cast<double>(blockSize + n + 1) - step;
    for (std::size_t k = 0; k < s.valid.size(); ++k) {
      position += step;
      int c = ploven::common::utils::toInt(position + 0.5);
      float p = static_cast<float>(position - c) * tableStep + tableStart;
      if (k == 0) {
        c -= blockSize;
        position -= blockSize;
      }
      float sum = 0.0f;
      for (int j = n; j >= 1; --j) {
        sum += table.getPreScaled(-p) * input(c + j);
        p += tableStep;
      }
      sum = table.getPreScaled(std::fabs(p)) * input(c) + sum;
      for (int m = 1; m <= n; ++m) {
        p += tableStep;
        sum += table.getPreScaled(p) * input(c - m);
      }
      const float expected = sum * gain;
      ASSERT_EQ(std::memcmp(&s.valid[k], &expected, sizeof(float)), 0)
          << ratio << " output " << k << ": " << s.valid[k] << " vs " << expected;
    }
    EXPECT_GT(s.valid.size(), 2900u * ratio);
  }
}

// An impulse at input m comes out where output k is centred on it: k · step - n = m.
TEST(FastSincResampler, MeasuredImpulseDelayIsTheLatency) {
  for (double ratio : {0.5, 2.0, 48000.0 / 44100.0, 44100.0 / 48000.0}) {
    std::vector<float> x(400, 0.0f);
    const int m = 150;
    x[m] = 1.0f;
    ArraySource src(x);
    FastSincResampler r(src, 13, 64, 44100.0, ratio, 256.0);
    const resample_test::Stream s = resample_test::drain(r, 50);
    const auto peak = std::max_element(s.valid.begin(), s.valid.end()) - s.valid.begin();
    const double expected = (m + r.getLatency()) * ratio;
    EXPECT_LE(std::fabs(static_cast<double>(peak) - expected), 0.5) << ratio;
  }
}

// With a step of 2 every output sits exactly on an input sample, so a constant input comes
// out as the gain times the sum of the kernel at whole distances, checked here against the
// kernel computed from its definition in double.
TEST(FastSincResampler, DcGainMatchesTheKernelSum) {
  struct Case {
    int n;
    double res;
  };
  for (const Case c : {Case{4, 64.0}, Case{13, 256.0}, Case{20, 512.0}, Case{40, 1024.0},
                       Case{80, 4096.0}}) {
    ArraySource src(std::vector<float>(3000, 1.0f));
    FastSincResampler r(src, c.n, 256, 44100.0, 0.5, c.res);
    const int n = r.getHalfWidth();
    double expected = 0.0;
    for (int j = -n; j <= n; ++j) {
      const double d = j;
      const double w = 0.5 + 0.5 * std::cos(M_PI * d / n);
      const double t = d * 0.5;
      expected += t == 0.0 ? w : w * std::sin(M_PI * t) / (M_PI * t);
    }
    expected *= 0.5;
    const resample_test::Stream s = resample_test::drain(r, 100);
    ASSERT_GT(s.valid.size(), 1000u);
    EXPECT_NEAR(s.valid[1000], expected, 2e-6) << "n " << c.n;
    EXPECT_NEAR(s.valid[1000], 1.0, 0.02) << "n " << c.n;
  }
}

TEST(FastSincResampler, RejectsArgumentsItCannotRun) {
  using ploven::common::utils::InvalidArgument;
  ArraySource src({});
  try {
    FastSincResampler(src, 0, 64, 44100.0, 1.0, 64.0);
    FAIL() << "n = 0 accepted";
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "");
  }
  for (double ratio : {0.0, -0.5, std::nan(""), 1e-12}) {
    EXPECT_THROW(FastSincResampler(src, 4, 64, 44100.0, ratio, 64.0), InvalidArgument) << ratio;
  }
  EXPECT_THROW(FastSincResampler(src, 4, 0, 44100.0, 1.0, 64.0), InvalidArgument);
  EXPECT_THROW(FastSincResampler(src, 4, 64, 44100.0, 1.0, 0.0), InvalidArgument);
}

TEST(FastSincResampler, EngineWritesOnlyTheRangeItIsGiven) {
  ArraySource src(resample_test::ramp(1, 50));
  FastSincLiConvolvedAudioSource engine(src, 4, 8, 64.0, 1.0f, 1.0, 1.0f);
  std::vector<float> buffer(10, -1.0f);
  EXPECT_EQ(engine.getSamples(buffer, 2, 6), 6);
  const std::vector<float> expected = {-1, -1, 0, 0, 0, 0, 1, 2, -1, -1};
  for (std::size_t k = 0; k < buffer.size(); ++k) {
    EXPECT_NEAR(buffer[k], expected[k], 1e-6) << k;
  }
  EXPECT_THROW(engine.getSamples(buffer, 5, 6), ploven::common::utils::OutOfRange);
  EXPECT_THROW(engine.getSamples(buffer, -1, 2), ploven::common::utils::OutOfRange);
}

TEST(FastSincResampler, ResamplingAllocatesNothing) {
  ArraySource src(std::vector<float>(20000, 0.25f));
  FastSincResampler r(src, 13, 256, 44100.0, 48000.0 / 44100.0, 256.0);
  std::vector<float> out(300);
  testing_support::AllocationCounter counter;
  for (int i = 0; i < 50; ++i) {
    r.resample(out);
  }
  EXPECT_EQ(counter.count(), 0u);
}
