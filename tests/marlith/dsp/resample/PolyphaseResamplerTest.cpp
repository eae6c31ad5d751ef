#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "marlith/dsp/resample/FastSincResampler.h"
#include "marlith/dsp/resample/PolyphaseResampler.h"
#include "marlith/dsp/resample/ResampleTestSupport.h"
#include "marlith/dsp/resample/SincConvolvedAudioSource.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"

using marlith::dsp::resample::FastSincResampler;
using marlith::dsp::resample::PolyphaseResampler;
using marlith::dsp::resample::SincConvolvedAudioSource;
using marlith::math::Fraction;
using resample_test::ArraySource;

TEST(PolyphaseResampler, AtRatioOneDelaysByItsHalfWidth) {
  ArraySource src(resample_test::ramp(1, 20));
  PolyphaseResampler r(src, Fraction(1, 1), 4, 8, 1.0f);
  resample_test::expectRampDelayedByFour(r);
}

TEST(PolyphaseResampler, HalfWidthGrowsToSpanThreeStretchedSamples) {
  struct Case {
    Fraction ratio;
    int n;
    int grown;
  };
  for (const Case& c :
       {Case{Fraction(1, 2), 4, 6}, Case{Fraction(1, 4), 4, 12}, Case{Fraction(1, 4), 13, 13},
        Case{Fraction(4, 1), 4, 4}, Case{Fraction(147, 160), 2, 4}}) {
    ArraySource src({});
    PolyphaseResampler r(src, c.ratio, c.n, 64, 1.0f);
    EXPECT_EQ(r.getHalfWidth(), c.grown) << c.ratio;
    EXPECT_EQ(r.getLatency(), static_cast<double>(c.grown));
  }
}

// Every output, bit for bit, against the convolution written out directly: the centre and
// offset from the exact rational position k · step - n, the taps read from the table at whole
// entries, summed from the latest sample back through the centre to the earliest.
TEST(PolyphaseResampler, OutputIsTheExactTapSumInItsFixedOrder) {
  for (const Fraction& ratio :
       {Fraction(160, 147), Fraction(147, 160), Fraction(1, 4), Fraction(3, 1)}) {
    const std::vector<float> x = resample_test::noise(3000, 7);
    const int blockSize = 97;
    ArraySource src(x);
    PolyphaseResampler r(src, ratio, 13, blockSize, 1.0f);
    const resample_test::Stream s = resample_test::drain(r, 61);
    const Fraction step = ratio.inverse();
    const int64_t den = step.getDen();
    const int64_t stepNum = step.getWhole() * den + step.getNum();
    const int64_t n = r.getHalfWidth();
    const auto& table = r.getKernel();
    auto input = [&](int64_t i) {
      return i < 0 || i >= 3000 ? 0.0f : x[static_cast<std::size_t>(i)];
    };
    for (std::size_t k = 0; k < s.valid.size(); ++k) {
      // In units of 1/den input sample, from the first input sample.
      const int64_t units = static_cast<int64_t>(k) * stepNum - n * den;
      const int64_t shifted = units + den * (2 * n + 2);  // keeps the division on positives
      const int64_t c = (shifted + (den - 1) / 2) / den - (2 * n + 2);
      const auto f = static_cast<int>(units - c * den);
      float sum = 0.0f;
      for (int64_t j = n; j >= 1; --j) {
        sum += input(c + j) * table.getPos(static_cast<int>(j * den - f));
      }
      sum = table.get(f) * input(c) + sum;
      for (int64_t m = 1; m <= n; ++m) {
        sum += input(c - m) * table.getPos(static_cast<int>(m * den + f));
      }
      const float expected = sum * r.getCutoff();
      ASSERT_EQ(std::memcmp(&s.valid[k], &expected, sizeof(float)), 0)
          << ratio << " output " << k << ": " << s.valid[k] << " vs " << expected;
    }
    EXPECT_GT(s.valid.size(), 2000u * ratio.doubleValue());
  }
}

// Below 1 the cutoff is narrowed by (n/2) / (n/2 + 1) at full rolloff, so that the short
// kernels still keep the band edge from aliasing; at exactly 1 it is left alone.
TEST(PolyphaseResampler, CutoffIsNarrowedExceptAtUnity) {
  struct Case {
    Fraction ratio;
    float rolloff;
    double cutoff;
  };
  for (const Case& c :
       {Case{Fraction(1, 2), 1.0f, 0.5 * 6.5 / 7.5}, Case{Fraction(4, 1), 1.0f, 6.5 / 7.5},
        Case{Fraction(147, 160), 1.0f, 147.0 / 160.0 * 6.5 / 7.5}, Case{Fraction(1, 2), 0.0f, 0.5},
        Case{Fraction(1, 2), 0.5f, 0.5 * (0.5 + 0.5 * 6.5 / 7.5)}, Case{Fraction(1, 1), 1.0f, 1.0},
        Case{Fraction(1, 1), 0.5f, 1.0}}) {
    ArraySource src({});
    PolyphaseResampler r(src, c.ratio, 13, 64, c.rolloff);
    EXPECT_NEAR(r.getCutoff(), c.cutoff, 1e-7) << c.ratio << " rolloff " << c.rolloff;
  }
}

TEST(PolyphaseResampler, DcGainOfTheDecimators) {
  struct Case {
    Fraction ratio;
    int n;
    double gain;
  };
  for (const Case& c : {Case{Fraction(1, 4), 40, 0.999997}, Case{Fraction(1, 4), 13, 0.997068},
                        Case{Fraction(1, 2), 40, 0.999985}, Case{Fraction(1, 2), 13, 1.000138}}) {
    ArraySource src(std::vector<float>(8000, 1.0f));
    PolyphaseResampler r(src, c.ratio, c.n, 256, 1.0f);
    const resample_test::Stream s = resample_test::drain(r, 100);
    ASSERT_GT(s.valid.size(), 1000u);
    for (std::size_t k = 200; k < 1000; ++k) {
      ASSERT_NEAR(s.valid[k], c.gain, 1e-6) << c.ratio << " n " << c.n << " output " << k;
    }
  }
}

// An impulse at input m comes out where output k is centred on it: k · step - n = m. Where
// that position is a whole output, the peak is the kernel's centre, the gain, and its
// neighbours are equal because the kernel is even.
TEST(PolyphaseResampler, MeasuredImpulseDelayIsTheLatency) {
  for (const Fraction& ratio :
       {Fraction(1, 2), Fraction(2, 1), Fraction(160, 147), Fraction(3, 4)}) {
    std::vector<float> x(500, 0.0f);
    ArraySource probe({});
    const int n = PolyphaseResampler(probe, ratio, 13, 64, 1.0f).getHalfWidth();
    const int64_t num = ratio.getWhole() * ratio.getDen() + ratio.getNum();
    // The smallest m >= 150 with (m + n) · ratio whole.
    int m = 150;
    while (((m + n) * num) % ratio.getDen() != 0) {
      ++m;
    }
    x[static_cast<std::size_t>(m)] = 1.0f;
    ArraySource src(x);
    PolyphaseResampler r(src, ratio, 13, 64, 1.0f);
    const resample_test::Stream s = resample_test::drain(r, 50);
    const auto peak = std::max_element(s.valid.begin(), s.valid.end()) - s.valid.begin();
    EXPECT_EQ(peak, (m + n) * num / ratio.getDen()) << ratio;
    EXPECT_FLOAT_EQ(s.valid[static_cast<std::size_t>(peak)], r.getCutoff()) << ratio;
    EXPECT_EQ(s.valid[static_cast<std::size_t>(peak - 1)],
              s.valid[static_cast<std::size_t>(peak + 1)])
        << ratio;
  }
}

// Twelve samples in blocks of 8 leave the end marker at window centre 9; a call whose last
// centre is 9 is still full for the polyphase engine but already short for the fast one.
TEST(PolyphaseResampler, CentreOnTheEndMarkerStillCountsUnlikeTheFastEngine) {
  ArraySource polySource(resample_test::ramp(1, 12));
  PolyphaseResampler poly(polySource, Fraction(1, 1), 4, 8, 1.0f);
  ArraySource fastSource(resample_test::ramp(1, 12));
  FastSincResampler fast(fastSource, 4, 8, 44100.0, 1.0, 64.0);
  EXPECT_EQ(resample_test::call(poly, 8).count, 8);
  EXPECT_EQ(resample_test::call(fast, 8).count, 8);
  const resample_test::Call p = resample_test::call(poly, 5);
  const resample_test::Call f = resample_test::call(fast, 5);
  EXPECT_EQ(p.count, 5);
  EXPECT_EQ(f.count, 4);
  for (std::size_t k = 0; k < 5; ++k) {
    EXPECT_NEAR(p.out[k], f.out[k], 1e-6);
    EXPECT_NEAR(p.out[k], static_cast<float>(k + 5), 1e-6);
  }
  EXPECT_EQ(resample_test::call(poly, 5).count, 0);
  EXPECT_EQ(resample_test::call(fast, 5).count, 0);
}

TEST(PolyphaseResampler, RejectsArgumentsItCannotRun) {
  using ploven::common::utils::InvalidArgument;
  ArraySource src({});
  try {
    PolyphaseResampler(src, Fraction(1, 2), 0, 64, 1.0f);
    FAIL() << "n = 0 accepted";
  } catch (const InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "");
  }
  EXPECT_THROW(PolyphaseResampler(src, Fraction(0, 1), 4, 64, 1.0f), InvalidArgument);
  EXPECT_THROW(PolyphaseResampler(src, Fraction(-1, 2), 4, 64, 1.0f), InvalidArgument);
  EXPECT_THROW(PolyphaseResampler(src, Fraction(1, 2), 4, 0, 1.0f), InvalidArgument);
  // A table of den points per sample that cannot be indexed by an int.
  EXPECT_THROW(PolyphaseResampler(src, Fraction(int64_t{1} << 28, 3), 13, 64, 1.0f),
               InvalidArgument);
}

TEST(PolyphaseResampler, EngineWritesOnlyTheRangeItIsGiven) {
  ArraySource src(resample_test::ramp(1, 50));
  SincConvolvedAudioSource engine(src, Fraction(1, 1), 4, 8, 1.0f, 1.0f);
  std::vector<float> buffer(10, -1.0f);
  EXPECT_EQ(engine.getSamples(buffer, 3, 6), 6);
  for (std::size_t k = 0; k < buffer.size(); ++k) {
    const float expected = k < 3 || k >= 9 ? -1.0f : (k < 7 ? 0.0f : static_cast<float>(k - 6));
    EXPECT_NEAR(buffer[k], expected, 1e-6) << k;
  }
  EXPECT_THROW(engine.getSamples(buffer, 8, 3), ploven::common::utils::OutOfRange);
}

TEST(PolyphaseResampler, ResamplingAllocatesNothing) {
  ArraySource src(std::vector<float>(20000, 0.25f));
  PolyphaseResampler r(src, Fraction(1, 4), 40, 256, 1.0f);
  std::vector<float> out(300);
  testing_support::AllocationCounter counter;
  for (int i = 0; i < 50; ++i) {
    r.resample(out);
  }
  EXPECT_EQ(counter.count(), 0u);
}
