#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>

#include "marlith/dsp/resample/FastSincResampler.h"
#include "marlith/dsp/resample/LinearResampler.h"
#include "marlith/dsp/resample/PolyphaseResampler.h"
#include "marlith/dsp/resample/ResampleTestSupport.h"
#include "marlith/dsp/resample/ResamplerFactory.h"
#include "marlith/dsp/resample/SampleAndHoldResampler.h"
#include "marlith/dsp/resample/SweepableLinearResampler.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "support/AllocationCounter.h"

using marlith::dsp::resample::FastSincResampler;
using marlith::dsp::resample::IResampler;
using marlith::dsp::resample::LinearResampler;
using marlith::dsp::resample::PolyphaseResampler;
using marlith::dsp::resample::ResamplerFactory;
using marlith::dsp::resample::SampleAndHoldResampler;
using marlith::dsp::resample::SweepableLinearResampler;
using marlith::math::Fraction;
using ploven::common::utils::InvalidArgument;
using resample_test::ArraySource;

namespace {

// Both entries of the factory behind one description, so that one table of cases covers
// every resampler.
struct Kind {
  bool rational;
  int quality;
  int64_t num;
  int64_t den;

  double ratio() const { return static_cast<double>(num) / static_cast<double>(den); }
  std::unique_ptr<IResampler> make(ArraySource& src, int blockSize = 256) const {
    return rational ? ResamplerFactory::getResampler(src, Fraction(num, den), quality, blockSize)
                    : ResamplerFactory::getResampler(src, quality, 44100.0, blockSize, ratio());
  }
  std::string name() const {
    return std::string(rational ? "rational" : "double") + " q" + std::to_string(quality) + " " +
           std::to_string(num) + "/" + std::to_string(den);
  }
};

std::string messageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const InvalidArgument& e) {
    return e.what();
  }
  return "no error";
}

}  // namespace

TEST(ResamplerFactory, DoubleEntryChoosesByQuality) {
  ArraySource src({});
  EXPECT_NE(dynamic_cast<SampleAndHoldResampler*>(
                ResamplerFactory::getResampler(src, 0, 44100.0, 64, 2.0).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<SweepableLinearResampler*>(
                ResamplerFactory::getResampler(src, 1, 44100.0, 64, 2.0).get()),
            nullptr);
  struct Sinc {
    int quality;
    int n;
    int res;
  };
  for (const Sinc s :
       {Sinc{2, 4, 64}, Sinc{3, 13, 256}, Sinc{4, 20, 512}, Sinc{5, 40, 1024}, Sinc{6, 80, 4096}}) {
    const auto r = ResamplerFactory::getResampler(src, s.quality, 44100.0, 64, 2.0);
    const auto* sinc = dynamic_cast<FastSincResampler*>(r.get());
    ASSERT_NE(sinc, nullptr) << s.quality;
    EXPECT_EQ(sinc->getHalfWidth(), s.n);
    EXPECT_EQ(sinc->getLatency(), s.n);
    EXPECT_EQ(sinc->getKernel().getSize(), s.n * s.res + s.res / 2 + 2);
  }
  for (int quality : {7, -1, std::numeric_limits<int>::min()}) {
    EXPECT_EQ(messageOf([&] { ResamplerFactory::getResampler(src, quality, 44100.0, 64, 2.0); }),
              "quality must be between 0 and 5");
  }
}

TEST(ResamplerFactory, RationalEntryChoosesByQuality) {
  ArraySource src({});
  EXPECT_NE(dynamic_cast<SampleAndHoldResampler*>(
                ResamplerFactory::getResampler(src, Fraction(1, 2), 0, 64).get()),
            nullptr);
  EXPECT_NE(dynamic_cast<LinearResampler*>(
                ResamplerFactory::getResampler(src, Fraction(1, 2), 1, 64).get()),
            nullptr);
  const std::pair<int, int> taps[] = {{2, 4}, {3, 13}, {4, 40}, {5, 80}};
  for (auto [quality, n] : taps) {
    const auto r = ResamplerFactory::getResampler(src, Fraction(4, 1), quality, 64);
    const auto* poly = dynamic_cast<PolyphaseResampler*>(r.get());
    ASSERT_NE(poly, nullptr) << quality;
    EXPECT_EQ(poly->getHalfWidth(), n);
    // Four table points per sample for a step of 1/4.
    EXPECT_EQ(poly->getKernel().getSize(), n * 4 + 2 + 2);
  }
  // Down by 4 with 13 taps: the decimated levels' latency.
  EXPECT_EQ(ResamplerFactory::getResampler(src, Fraction(1, 4), 3, 64)->getLatency(), 13.0);
  EXPECT_EQ(ResamplerFactory::getResampler(src, Fraction(1, 4), 0, 64)->getLatency(), 0.0);
  for (int quality : {6, -1}) {
    EXPECT_EQ(messageOf([&] { ResamplerFactory::getResampler(src, Fraction(1, 2), quality, 64); }),
              "quality must be between 0 and 5");
  }
}

TEST(ResamplerFactory, RationalEntryNeedsTermsBelow256) {
  ArraySource src({});
  EXPECT_NE(ResamplerFactory::getResampler(src, Fraction(255, 1), 2, 64), nullptr);
  EXPECT_NE(ResamplerFactory::getResampler(src, Fraction(1, 255), 2, 64), nullptr);
  const std::string message = "Numerator and denominator must be less than 256";
  for (const Fraction& f : {Fraction(256, 1), Fraction(1, 256), Fraction(511, 2),
                            // Far beyond 64-bit products: must not wrap around to a small term.
                            Fraction::ofFields(int64_t{1} << 62, 0, 4),
                            Fraction::ofFields(std::numeric_limits<int64_t>::max(), 1, 2)}) {
    EXPECT_EQ(messageOf([&] { ResamplerFactory::getResampler(src, f, 2, 64); }), message) << f;
    // Checked before the quality.
    EXPECT_EQ(messageOf([&] { ResamplerFactory::getResampler(src, f, 9, 64); }), message) << f;
  }
}

// Over a whole stream the valid counts add up to the input length times the ratio, to within
// about one input sample: the end is judged at whole-sample resolution.
TEST(ResamplerFactory, ValidCountsOfAStreamAddUpToLengthTimesRatio) {
  const std::pair<int64_t, int64_t> ratios[] = {{1, 2},     {2, 1},     {1, 4}, {4, 1},
                                                {160, 147}, {147, 160}, {3, 1}, {5, 7}};
  for (bool rational : {true, false}) {
    for (int quality = 0; quality <= (rational ? 5 : 6); ++quality) {
      for (auto [num, den] : ratios) {
        for (int length : {1003, 4099}) {
          for (int chunk : {1, 7, 256}) {
            const Kind kind{rational, quality, num, den};
            ArraySource src(std::vector<float>(static_cast<std::size_t>(length), 0.5f));
            const auto r = kind.make(src, 128);
            const double ideal = length * kind.ratio();
            const int calls = ploven::common::utils::toInt(ideal) / chunk + 20;
            const resample_test::Stream s = resample_test::drain(*r, chunk, calls);
            EXPECT_GE(s.counts, ideal - 1.0)
                << kind.name() << " length " << length << " chunk " << chunk;
            EXPECT_LE(s.counts, ideal + kind.ratio() + 1.0)
                << kind.name() << " length " << length << " chunk " << chunk;
            std::vector<float> after(10);
            EXPECT_EQ(r->resample(after), 0);
          }
        }
      }
    }
  }
}

// A 1 kHz sine at 44.1 kHz, resampled, against the ideal sine at the output's input position
// k / ratio - latency: every valid output after the start-up, up to the last one, matches.
TEST(ResamplerFactory, SineComesOutAsTheIdealSineDelayedByTheLatency) {
  struct Case {
    int quality;
    double rationalBound;
    double doubleBound;
  };
  const Case cases[] = {{0, 0.15, 0.15}, {1, 3e-3, 3e-3}, {2, 1e-2, 4e-3}, {3, 4e-4, 2e-4},
                        {4, 3e-5, 2e-4}, {5, 3e-6, 3e-5}, {6, 0.0, 3e-6}};
  const std::pair<int64_t, int64_t> ratios[] = {{160, 147}, {1, 2}, {2, 1}};
  const double frequency = 1000.0 / 44100.0;
  const int length = 20000;
  for (const Case& c : cases) {
    for (bool rational : {true, false}) {
      if (rational && c.quality == 6) {
        continue;
      }
      for (auto [num, den] : ratios) {
        const Kind kind{rational, c.quality, num, den};
        ArraySource src(resample_test::sine(frequency, length));
        const auto r = kind.make(src);
        const resample_test::Stream s = resample_test::drain(*r, 500);
        const double latency = r->getLatency();
        const double step = 1.0 / kind.ratio();
        // Skip the outputs whose kernel still reaches into the silence before the input.
        const auto first = static_cast<std::size_t>(
            ploven::common::utils::toInt(std::ceil((2.0 * latency + 2.0) * kind.ratio())));
        ASSERT_GT(s.valid.size(), first + 1000) << kind.name();
        double worst = 0.0;
        for (std::size_t k = first; k < s.valid.size(); ++k) {
          const double expected = resample_test::idealSine(frequency, k * step - latency);
          worst = std::max(worst, std::fabs(s.valid[k] - expected));
        }
        EXPECT_LT(worst, rational ? c.rationalBound : c.doubleBound) << kind.name();
      }
    }
  }
}

// A tone that has no place in the output band must not fold back into it: its alias (or, up
// by 2, its image) is measured by a naive DFT of the steady-state output.
TEST(ResamplerFactory, TonesOutsideTheNewBandAreRejected) {
  struct Case {
    Kind kind;
    double inputRate;
    double tone;
    double alias;  // Hz at the output rate
    double maxDb;
  };
  const Case cases[] = {
      // 44.1 kHz down to 22.05 kHz: 16 kHz folds to 6.05 kHz.
      {{true, 2, 1, 2}, 44100, 16000, 6050, -40},
      {{true, 3, 1, 2}, 44100, 16000, 6050, -60},
      {{true, 4, 1, 2}, 44100, 16000, 6050, -80},
      {{true, 5, 1, 2}, 44100, 16000, 6050, -95},
      {{false, 2, 1, 2}, 44100, 16000, 6050, -28},
      {{false, 3, 1, 2}, 44100, 16000, 6050, -50},
      {{false, 4, 1, 2}, 44100, 16000, 6050, -75},
      {{false, 5, 1, 2}, 44100, 16000, 6050, -75},
      {{false, 6, 1, 2}, 44100, 16000, 6050, -95},
      // 48 kHz to 44.1 kHz: 23 kHz lies just past the new Nyquist frequency; only the narrowed
      // cutoff of the polyphase kernels keeps it out.
      {{true, 3, 147, 160}, 48000, 23000, 21100, -40},
      {{true, 4, 147, 160}, 48000, 23000, 21100, -55},
      {{true, 5, 147, 160}, 48000, 23000, 21100, -60},
      // 44.1 kHz up to 88.2 kHz: the image of 15 kHz at 29.1 kHz.
      {{true, 3, 2, 1}, 44100, 15000, 29100, -65},
      {{true, 5, 2, 1}, 44100, 15000, 29100, -100},
      {{false, 3, 2, 1}, 44100, 15000, 29100, -55},
      {{false, 6, 2, 1}, 44100, 15000, 29100, -100},
      // Down by 4 to 11.025 kHz: 8 kHz folds to 3.025 kHz.
      {{true, 4, 1, 4}, 44100, 8000, 3025, -60},
      {{true, 5, 1, 4}, 44100, 8000, 3025, -100},
  };
  for (const Case& c : cases) {
    ArraySource src(resample_test::sine(c.tone / c.inputRate, 30000));
    const auto r = c.kind.make(src);
    const resample_test::Stream s = resample_test::drain(*r, 500);
    const double outputRate = c.inputRate * c.kind.ratio();
    const double alias =
        resample_test::toneAmplitude(s.valid, 1000, s.valid.size() - 100, c.alias / outputRate);
    EXPECT_LT(20.0 * std::log10(alias), c.maxDb) << c.kind.name() << " tone " << c.tone;
  }
  // The same measurement sees a tone inside the band at full level.
  ArraySource src(resample_test::sine(6050.0 / 44100.0, 30000));
  const auto r = Kind{true, 3, 1, 2}.make(src);
  const resample_test::Stream s = resample_test::drain(*r, 500);
  EXPECT_NEAR(resample_test::toneAmplitude(s.valid, 1000, s.valid.size() - 100, 6050.0 / 22050.0),
              1.0, 0.01);
}

TEST(ResamplerFactory, EveryResamplerIsDeterministicAndAllocationFree) {
  std::vector<float> input = resample_test::sine(3000.0 / 44100.0, 6000);
  for (bool rational : {true, false}) {
    for (int quality = 0; quality <= (rational ? 5 : 6); ++quality) {
      const Kind kind{rational, quality, 147, 160};
      std::vector<float> first;
      for (int run = 0; run < 2; ++run) {
        ArraySource src(input);
        const auto r = kind.make(src);
        std::vector<float> out(6000);
        {
          testing_support::AllocationCounter counter;
          r->resample(std::span<float>(out).first(100));
          r->resample(std::span<float>(out).subspan(100));
          EXPECT_EQ(counter.count(), 0u) << kind.name();
        }
        if (run == 0) {
          first = out;
        } else {
          EXPECT_EQ(std::memcmp(first.data(), out.data(), out.size() * sizeof(float)), 0)
              << kind.name();
        }
      }
    }
  }
}

// The sinc engines sum several outputs at once between window moves; each output must still
// be the same bits whatever the call lengths and wherever a fetch falls. A small block makes
// the window move every few outputs; the calls of odd lengths end batches early.
TEST(ResamplerFactory, SincOutputsDoNotDependOnCallLengthsOrWindowMoves) {
  const std::vector<float> x = resample_test::noise(3000, 11);
  const int blockSize = 64;
  const int total = 2500;
  using Make = std::function<std::unique_ptr<IResampler>(ArraySource&)>;
  struct Case {
    const char* name;
    Make make;
  };
  const Case cases[] = {
      {"fast sinc q3 up", [&](ArraySource& s) { return ResamplerFactory::getResampler(s, 3, 44100.0, blockSize, 1.088); }},
      {"fast sinc q3 down", [&](ArraySource& s) { return ResamplerFactory::getResampler(s, 3, 44100.0, blockSize, 0.646); }},
      {"fast sinc q5", [&](ArraySource& s) { return ResamplerFactory::getResampler(s, 5, 44100.0, blockSize, 1.5); }},
      {"polyphase q3 1/4", [&](ArraySource& s) { return ResamplerFactory::getResampler(s, Fraction(1, 4), 3, blockSize); }},
      {"polyphase q4 1/2", [&](ArraySource& s) { return ResamplerFactory::getResampler(s, Fraction(1, 2), 4, blockSize); }},
      {"polyphase q2 160/147", [&](ArraySource& s) { return ResamplerFactory::getResampler(s, Fraction(160, 147), 2, blockSize); }},
      {"polyphase q5 2/1", [&](ArraySource& s) { return ResamplerFactory::getResampler(s, Fraction(2, 1), 5, blockSize); }},
  };
  auto render = [&](const Make& make, const std::vector<int>& lengths) {
    ArraySource src(x);
    const std::unique_ptr<IResampler> r = make(src);
    std::vector<float> all;
    for (std::size_t i = 0; static_cast<int>(all.size()) < total; ++i) {
      std::vector<float> out(static_cast<std::size_t>(lengths[i % lengths.size()]));
      r->resample(out);
      all.insert(all.end(), out.begin(), out.end());
    }
    all.resize(total);
    return all;
  };
  for (const Case& c : cases) {
    const std::vector<float> whole = render(c.make, {total});
    const std::vector<float> pieces = render(c.make, {1, 2, 3, 5, 4, 7, 13, 6});
    ASSERT_EQ(std::memcmp(whole.data(), pieces.data(), whole.size() * sizeof(float)), 0) << c.name;
    // The stream carries signal: the comparison is not over zeros.
    EXPECT_GT(std::fabs(whole[300]) + std::fabs(whole[301]), 0.0f) << c.name;
  }
}
