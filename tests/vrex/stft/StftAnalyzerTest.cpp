/*
 * Checks the sliding analysis against a direct DFT of the same noise. Each hop-sized block enters
 * a ring holding one FFT frame, and the spectrum covers the last N samples, with zeros before the
 * stream starts. init() must come before the first block; analyze() does in one call what
 * pushInput() and analyzePushedInput() do in two.
 */
#include "vrex/stft/StftAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ploven/common/utils/Exceptions.h"
#include "vrex/stft/StftTestSupport.h"

namespace vrex::stft {
namespace {

using testing::maxDistance;
using testing::naiveDft;
using testing::noise;

// Consecutive indices give adjacent stretches of one noise signal, so expected() can compute any
// frame from absolute sample positions.
std::vector<float> block(int index, int hop) {
  std::vector<float> samples(static_cast<std::size_t>(hop));
  for (int i = 0; i < hop; ++i) {
    samples[static_cast<std::size_t>(i)] = noise(0, static_cast<int64_t>(index) * hop + i);
  }
  return samples;
}

// The periodic-Hann-windowed spectrum of the N input samples that end with block `last`.
std::vector<std::complex<double>> expected(int fftSize, int hop, int last) {
  std::vector<double> frame(static_cast<std::size_t>(fftSize));
  const int64_t end = static_cast<int64_t>(last + 1) * hop;
  for (int i = 0; i < fftSize; ++i) {
    // For N = 512, hop 64 and last = 0, t runs from -448 to 63; the negative positions read as 0.
    const int64_t t = end - fftSize + i;
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / fftSize);
    frame[static_cast<std::size_t>(i)] = t < 0 ? 0.0 : w * static_cast<double>(noise(0, t));
  }
  return naiveDft(frame);
}

TEST(StftAnalyzerTest, SlidesOverHopBlocksWithAHannWindow) {
  StftAnalyzer analyzer(500, 64);  // FFT size is the next power of two
  EXPECT_EQ(512, analyzer.getFftSize());
  EXPECT_EQ(8, analyzer.getNumHops());
  analyzer.init();
  for (int b = 0; b < 11; ++b) {
    const auto spectrum = analyzer.analyze(block(b, 64));
    ASSERT_EQ(257u, spectrum.size());
    // Block 0 gives 448 zeros and the block; from block 8 on the ring has wrapped.
    if (b == 0 || b == 8 || b == 10) {
      EXPECT_LT(maxDistance(spectrum, expected(512, 64, b)), 1e-5) << "block " << b;
    }
  }
}

TEST(StftAnalyzerTest, PushThenAnalyzeMatchesAnalyze) {
  StftAnalyzer split(256, 128);
  StftAnalyzer direct(256, 128);
  split.init();
  direct.init();
  for (int b = 0; b < 3; ++b) {
    const int slot = split.pushInput(block(b, 128));
    // 256 / 128 gives two slots, so the returned slot alternates 0, 1, 0.
    EXPECT_EQ(b % 2, slot);
    const auto a = split.analyzePushedInput(slot);
    const auto d = direct.analyze(block(b, 128));
    for (std::size_t k = 0; k < a.size(); ++k) {
      ASSERT_EQ(d[k], a[k]);
    }
  }
}

TEST(StftAnalyzerTest, BlockOfTheWrongLengthChangesNothing) {
  StftAnalyzer analyzer(512, 64);
  analyzer.init();
  const std::vector<float> wrong(63, 1.0f);
  try {
    analyzer.analyze(wrong);
    FAIL() << "no error";
  } catch (const ploven::common::utils::InvalidArgument& e) {
    EXPECT_STREQ("Invalid size 63. Must match hopSize * numHops 64", e.what());
  }
  EXPECT_THROW(analyzer.pushInput(std::vector<float>(65)), ploven::common::utils::InvalidArgument);
  // Had either rejected block entered the ring, this first good block would no longer match the
  // frame for block 0.
  EXPECT_LT(maxDistance(analyzer.analyze(block(0, 64)), expected(512, 64, 0)), 1e-5);
}

TEST(StftAnalyzerTest, UseBeforeInitAndZeroHopFail) {
  StftAnalyzer analyzer(512, 64);
  EXPECT_THROW(analyzer.analyze(block(0, 64)), ploven::common::utils::InvalidState);
  // The number of hops is a quotient by the hop size, so zero already fails in the constructor.
  EXPECT_THROW(StftAnalyzer(512, 0), ploven::common::utils::ArithmeticError);
}

}  // namespace
}  // namespace vrex::stft
