/*
 * Exercises the values a FourierSpec derives from a few plain settings: FFT size, hops, window
 * scale, analysis and synthesis windows, pyramid levels and split frequencies. Some getters keep
 * their first result in the record, namely the output hop and the analysis window, so the order of
 * setters and getters decides what a test sees. For that reason the tests set the fields first,
 * read afterwards, and take a fresh spec for each scenario.
 */
#include "vrex/spec/FourierSpec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "ploven/common/utils/Exceptions.h"
#include "vrex/stft/WindowsFactory.h"

namespace vrex::spec {
namespace {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;
using stft::WindowsFactory;

TEST(FourierSpecTest, InitialValues) {
  FourierSpec spec;
  EXPECT_EQ(4096.0, spec.getBaseResolution());
  EXPECT_EQ(8.0f, spec.getOverlap());
  EXPECT_EQ(2.0f, spec.getPyramidRatio());
  EXPECT_EQ(1.0f, spec.getSynthesisShrink());
  EXPECT_EQ(1.0f, spec.getAnalysisShrink());
  EXPECT_EQ(3, spec.getNbPyramidResolutionsSetting());
  EXPECT_TRUE(spec.isAnalysisEnergyCorrection());
  EXPECT_EQ(nullptr, spec.getOlaWindow());
  EXPECT_EQ(nullptr, spec.getLatency());
  // Derived rather than stored: 4096 / 8 = 512.
  EXPECT_EQ(512, spec.getOutputHopSize());
}

// The resolution is the base rounded to an integer, the FFT size the next power of two at or above
// it, and the scale their quotient. The hop divides the FFT size, not the resolution: 3000.4 at
// overlap 4 gives 4096 / 4 = 1024, not 750.
TEST(FourierSpecTest, DerivedSizes) {
  struct Case {
    double baseResolution;
    float overlap;
    int resolution;
    int fftSize;
    int hop;
    float scale;
  };
  // In the last row the hop is (int)(1 / 8 + 0.5) = 0, so a tiny resolution yields a zero hop
  // without an error.
  const Case cases[] = {
      {4096.0, 4.0f, 4096, 4096, 1024, 1.0f},
      {3000.4, 4.0f, 3000, 4096, 1024, 4096.0f / 3000.0f},
      {2047.5, 4.0f, 2048, 2048, 512, 1.0f},  // half rounds up
      {4097.0, 8.0f, 4097, 8192, 1024, 8192.0f / 4097.0f},  // ceiling power, not nearest
      {4096.0, 3.0f, 4096, 4096, 1365, 1.0f},  // (int)(1365.3334f + 0.5f)
      {1.0, 8.0f, 1, 1, 0, 1.0f},
  };
  for (const Case& c : cases) {
    // A new spec for each row, since the output hop read below would otherwise stay at the first
    // row's value.
    FourierSpec spec;
    spec.setBaseResolution(c.baseResolution);
    spec.setOverlap(c.overlap);
    EXPECT_EQ(c.resolution, spec.getResolution()) << c.baseResolution;
    EXPECT_EQ(c.fftSize, spec.getFftResolution()) << c.baseResolution;
    EXPECT_EQ(c.hop, spec.getInputHopSize()) << c.baseResolution;
    EXPECT_EQ(c.hop, spec.getOutputHopSize()) << c.baseResolution;
    EXPECT_EQ(c.scale, spec.getWindowScale()) << c.baseResolution;
  }
  // NaN becomes resolution 0, and the power of two does not drop below 1.
  FourierSpec nan;
  nan.setBaseResolution(std::numeric_limits<double>::quiet_NaN());
  EXPECT_EQ(0, nan.getResolution());
  EXPECT_EQ(1, nan.getFftResolution());
}

TEST(FourierSpecTest, OutputHopIsFixedByItsFirstUse) {
  FourierSpec spec;
  spec.setOverlap(4.0f);
  EXPECT_EQ(1024, spec.getOutputHopSize());
  spec.setOverlap(8.0f);
  EXPECT_EQ(512, spec.getInputHopSize());
  EXPECT_EQ(1024, spec.getOutputHopSize());

  // An output hop set by hand leaves the input hop at 4096 / 8 = 512.
  FourierSpec explicitHop;
  explicitHop.setOutputHopSize(300);
  EXPECT_EQ(300, explicitHop.getOutputHopSize());
  EXPECT_EQ(512, explicitHop.getInputHopSize());
}

TEST(FourierSpecTest, AnalysisWindowWidensItsShrinkByTheWindowScale) {
  FourierSpec spec;
  spec.setBaseResolution(3000.4);
  spec.setOverlap(4.0f);
  const FourierSpec::Window window = spec.getAnalysisWindow();
  const float scale = 4096.0f / 3000.0f;
  // Window handles are compared here, not samples, so equal arguments must get the same window
  // object from the factory.
  EXPECT_EQ(WindowsFactory::getHannWindow(4096, scale, true), window);

  // Independently: a periodic Hann of 3000 samples centred in 4096, scaled by sqrt(N / R).
  ASSERT_EQ(4096u, window->size());
  const int width = 3000;
  // (4096 - 3000) / 2 = 548, so the Hann covers samples 548 to 3547 and the rest of the frame must
  // be 0.
  const int offset = (4096 - width) / 2;
  const double gain = std::sqrt(static_cast<double>(scale));
  for (int i = 0; i < 4096; ++i) {
    const int j = i - offset;
    const double expected = j < 0 || j >= width ? 0.0 : (0.5 - 0.5 * std::cos(2.0 * M_PI * j / width)) * gain;
    ASSERT_NEAR(expected, (*window)[static_cast<std::size_t>(i)], 2e-6) << i;
  }

  // Kept in the record: later field changes do not rebuild it.
  spec.setAnalysisShrink(2.0f);
  EXPECT_EQ(window, spec.getAnalysisWindow());
}

TEST(FourierSpecTest, AnalysisWindowUsesShrinkAndEnergyFlag) {
  FourierSpec spec;
  spec.setAnalysisShrink(2.0f);
  spec.setAnalysisEnergyCorrection(false);
  EXPECT_EQ(WindowsFactory::getHannWindow(4096, 2.0f, false), spec.getAnalysisWindow());

  // A window set by hand is returned as it is, even with 64 samples against an FFT size of 4096.
  FourierSpec preset;
  const FourierSpec::Window own = WindowsFactory::getHannWindow(64);
  preset.setAnalysisWindow(own);
  EXPECT_EQ(own, preset.getAnalysisWindow());
}

// In the rectangular rows overlap times window scale stays below 1.4: for 3000 samples at overlap
// 1 that is 4096 / 3000 = 1.365. Otherwise the synthesis window is a Hann whose shrink is the
// window scale times the synthesis shrink, for example 1.365 * 1.5 = 2.048.
TEST(FourierSpecTest, SynthesisWindowChoice) {
  struct Case {
    double baseResolution;
    float overlap;
    float synthesisShrink;
    bool rectangular;
  };
  const Case cases[] = {
      {4096.0, 1.0f, 1.0f, true},    // 1 * 1 < 1.4
      {3000.0, 1.0f, 1.0f, true},    // 1.3653333 < 1.4: R samples, not N
      {4096.0, 1.4f, 1.0f, false},   // exactly 1.4f is not below
      {3000.0, 2.0f, 1.5f, false},
      {4096.0, 4.0f, 2.0f, false},
  };
  for (const Case& c : cases) {
    FourierSpec spec;
    spec.setBaseResolution(c.baseResolution);
    spec.setOverlap(c.overlap);
    spec.setSynthesisShrink(c.synthesisShrink);
    // The synthesis window is built with energy correction whatever the analysis flag says.
    spec.setAnalysisEnergyCorrection(false);
    const FourierSpec::Window window = spec.getSynthesisWindow();
    if (c.rectangular) {
      // Compared by content, because this window does not come from the factory call used in the
      // other branch.
      EXPECT_EQ(std::vector<float>(static_cast<std::size_t>(spec.getResolution()), 1.0f), *window)
          << c.baseResolution;
    } else {
      EXPECT_EQ(WindowsFactory::getHannWindow(spec.getFftResolution(), spec.getWindowScale() * c.synthesisShrink, true),
                window)
          << c.baseResolution;
    }
  }
}

TEST(FourierSpecTest, PyramidResolutions) {
  FourierSpec spec;
  EXPECT_EQ((std::vector<double>{4096.0, 2048.0, 1024.0}), spec.getPyramidResolutionsD());
  EXPECT_EQ((std::vector<int>{4096, 2048, 1024}), spec.getPyramidResolutions());
  EXPECT_EQ(3, spec.getNbPyramidResolutions());

  FourierSpec thirds;
  thirds.setPyramidRatio(3.0f);
  thirds.setNbPyramidResolutions(4);
  // 4096 / 3 = 1365.33, then 455.11, then 151.70, which rounds up to 152.
  EXPECT_EQ((std::vector<int>{4096, 1365, 455, 152}), thirds.getPyramidResolutions());

  // An explicit list moves the base resolution to its first entry and determines the level count,
  // while the separate count setting keeps its initial 3.
  FourierSpec set;
  set.setPyramidResolutions({2000, 1000});
  EXPECT_EQ(2000.0, set.getBaseResolution());
  EXPECT_EQ(2, set.getNbPyramidResolutions());
  EXPECT_EQ(3, set.getNbPyramidResolutionsSetting());
}

TEST(FourierSpecTest, PyramidResolutionFailures) {
  FourierSpec empty;
  // An empty list has no first entry to become the base resolution, which therefore stays at 4096.
  EXPECT_THROW(empty.setPyramidResolutionsD({}), OutOfRange);
  EXPECT_EQ(4096.0, empty.getBaseResolution());
  EXPECT_EQ(0, empty.getNbPyramidResolutions());  // the empty list was stored

  FourierSpec negative;
  negative.setNbPyramidResolutions(-1);
  EXPECT_THROW(negative.getPyramidResolutionsD(), InvalidArgument);
  negative.setNbPyramidResolutions(2);  // nothing was cached by the failure
  EXPECT_EQ(2, negative.getNbPyramidResolutions());
}

// Five levels need four split points; four levels use the same list without its lowest entry.
// Three levels have no default at all.
TEST(FourierSpecTest, SplitFrequencyDefaultsByLevelCount) {
  FourierSpec five;
  five.setNbPyramidResolutions(5);
  EXPECT_EQ((std::vector<double>{1250, 3700, 6400, 10000}), five.getSplitFreqs());
  FourierSpec four;
  four.setNbPyramidResolutions(4);
  EXPECT_EQ((std::vector<double>{3700, 6400, 10000}), four.getSplitFreqs());
  FourierSpec three;
  EXPECT_FALSE(three.getSplitFreqs().has_value());
  FourierSpec set;
  set.setNbPyramidResolutions(5);
  // An empty list set by hand is a value of its own and is not replaced by the five-level default.
  set.setSplitFreqs(std::vector<double>{});
  EXPECT_EQ(std::vector<double>{}, set.getSplitFreqs());
}

}  // namespace
}  // namespace vrex::spec
