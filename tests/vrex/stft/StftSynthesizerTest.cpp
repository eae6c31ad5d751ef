/*
 * Checks how StftSynthesizer turns spectra back into audio: inverse transform, synthesis window
 * with optional energy correction, overlap-add, then a gain per hop phase that undoes the summed
 * windows. The tests compare it with plain reference versions, some within a tolerance in double
 * and some bit for bit in float. The order of use is construct, init(), then synthesize() once per
 * hop, which fills one hop of output; applySynthesisWindow() is also exercised alone, without
 * init(). The last test chains StftStretchAnalyzer into the synthesizer and expects the input
 * back, delayed.
 */
#include "vrex/stft/StftSynthesizer.h"

#include <gtest/gtest.h>

#include <bit>
#include <algorithm>
#include <cmath>

#include "marlith/dsp/fft/KestFFT.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/LogCapture.h"
#include "vrex/stft/StftStretchAnalyzer.h"
#include "vrex/stft/StftTestSupport.h"
#include "vrex/stft/WindowsFactory.h"

namespace vrex::stft {
namespace {

using marlith::math::Cmplx;
using testing::noise;
using testing::SignalSource;

// All ones, so the change in a windowed sample is the energy correction gain alone.
Window flat(int size) { return std::make_shared<const std::vector<float>>(static_cast<std::size_t>(size), 1.0f); }

// A record counts when level, message and source class all match, so other log output cannot upset
// the exact counts expected by the tests.
int warnings(const testing_support::LogCapture& capture) {
  int count = 0;
  for (const auto& record : capture.records()) {
    if (record.level == ploven::common::utils::LogLevel::WARNING && record.message == "Cannot create inverse window" &&
        record.sourceClass == "vrex::stft::StftSynthesizer") {
      ++count;
    }
  }
  return count;
}

// 1 / (sum of ola * synthesis over the frames overlapping at each phase), in double; 0 where
// the sum is too small to divide by.
std::vector<double> referenceInverse(const std::vector<float>& ola, const std::vector<float>& synthesis, int n, int hop) {
  std::vector<double> result(static_cast<std::size_t>(hop));
  for (int i = 0; i < hop; ++i) {
    double sum = 0.0;
    // Samples i, i + hop, i + 2 * hop and so on land on the same output phase in successive
    // frames, so their window products add up. With two plain Hann windows and hop 512, phase 256
    // gets 0.5 * 0.5 at index 256 and again at 768; the sum 0.5 gives an inverse of 2.
    for (int j = i; j < n; j += hop) {
      sum += static_cast<double>(ola[static_cast<std::size_t>(j)]) * synthesis[static_cast<std::size_t>(j)];
    }
    result[static_cast<std::size_t>(i)] = sum > 0.05 ? 1.0 / sum : 0.0;
  }
  return result;
}

TEST(StftSynthesizerTest, InverseWindowNormalisesEveryHopPhase) {
  struct Case {
    int fftSize;
    int hop;
    // Applies to the synthesis window; the overlap-add window keeps its full width here.
    float shrink;
  };
  const Case cases[] = {{1024, 256, 1.0f}, {1024, 512, 1.0f}, {1024, 128, 1.0f}, {1024, 256, 2.0f}};
  for (const Case& c : cases) {
    testing_support::LogCapture capture;
    const Window ola = WindowsFactory::getHannWindow(c.fftSize);
    const Window synthesis = WindowsFactory::getHannWindow(c.fftSize, c.shrink);
    StftSynthesizer synthesizer(c.fftSize, c.hop, ola, synthesis, c.shrink, false);
    synthesizer.init();
    const std::vector<double> reference = referenceInverse(*ola, *synthesis, c.fftSize, c.hop);
    const auto inverse = synthesizer.getInverseWindow();
    ASSERT_EQ(reference.size(), inverse.size());
    for (std::size_t i = 0; i < inverse.size(); ++i) {
      // The tolerance scales with the expected gain, because a small phase sum enlarges the
      // rounding error of its reciprocal.
      ASSERT_NEAR(reference[i], inverse[i], 1e-5 * reference[i]) << c.hop << "/" << c.shrink << " phase " << i;
    }
    EXPECT_EQ(0, warnings(capture));
  }
  // Four-fold overlap of periodic Hann windows sums to 1.5 at every phase; two-fold to
  // 1.0 at phase 0 and 0.5 at a quarter frame.
  StftSynthesizer four(1024, 256, nullptr, nullptr, 1.0f, true);
  four.init();
  for (const float gain : four.getInverseWindow()) {
    ASSERT_NEAR(1.0f / 1.5f, gain, 1e-7f);
  }
  StftSynthesizer two(1024, 512, nullptr, nullptr, 1.0f, true);
  two.init();
  EXPECT_FLOAT_EQ(1.0f, two.getInverseWindow()[0]);
  EXPECT_FLOAT_EQ(2.0f, two.getInverseWindow()[256]);
}

TEST(StftSynthesizerTest, AbsentWindowsDefaultToTheHannWindow) {
  StftSynthesizer synthesizer(1000, 256, nullptr, nullptr, 1.0f, true);
  // A size of 1000 becomes 1024, which raises the effective shrink from 1 to 1.024, and 1024 / 256
  // gives the four hops.
  EXPECT_EQ(1024, synthesizer.getFftSize());
  EXPECT_EQ(4, synthesizer.getNumHops());
  EXPECT_EQ(1024.0f / 1000.0f, synthesizer.getEffectiveShrink());
  // This compares shared pointers, not contents, so the factory has to return the same object for
  // equal arguments. The default is the unshrunk window even though the effective shrink is above
  // 1.
  EXPECT_EQ(WindowsFactory::getHannWindow(1024), synthesizer.getOlaWindow());
  EXPECT_EQ(synthesizer.getOlaWindow(), synthesizer.getSynthesisWindow());
  const Window own = WindowsFactory::getHannWindow(1024, 1.5f);
  StftSynthesizer paired(1024, 256, own, nullptr, 1.0f, true);
  // A missing synthesis window follows the overlap-add window that was passed, not the plain Hann
  // window.
  EXPECT_EQ(own, paired.getSynthesisWindow());
}

TEST(StftSynthesizerTest, WeakPhasesAreSilencedWithOneWarning) {
  testing_support::LogCapture capture;
  // Windows shrunk to 539 of 1024 samples leave the phases near their edges almost uncovered
  // at two-fold overlap.
  const Window window = WindowsFactory::getHannWindow(1024, 1.9f, false);
  // A window of 539 samples centred in 1024 runs from about 242 to 780. Phase 250 is then covered
  // at indices 250 and 762, both close to an edge, and its sum stays far below 0.05.
  StftSynthesizer synthesizer(1024, 512, window, window, 1.0f, false);
  synthesizer.init();
  EXPECT_EQ(1, warnings(capture));

  const std::vector<double> reference = referenceInverse(*window, *window, 1024, 512);
  std::vector<Cmplx> spectrum(513);
  for (std::size_t k = 0; k < spectrum.size(); ++k) {
    spectrum[k] = Cmplx(noise(0, static_cast<int64_t>(k)), noise(1, static_cast<int64_t>(k)));
  }
  std::vector<float> out(512);
  int silenced = 0;
  for (int frame = 0; frame < 3; ++frame) {
    synthesizer.synthesize(spectrum, out);
    for (std::size_t i = 0; i < out.size(); ++i) {
      // A weak phase gets gain 0 instead of a huge reciprocal: a sum of 0.001 would otherwise
      // amplify rounding errors a thousandfold. The comparison can be exact because a finite value
      // times 0 is 0.
      if (reference[i] == 0.0) {
        ASSERT_EQ(0.0f, synthesizer.getInverseWindow()[i]);
        ASSERT_EQ(0.0f, out[i]) << i;
        ++silenced;
      }
    }
  }
  // Shows that the branch above was taken; with no silenced phase the loop would pass without
  // checking anything.
  EXPECT_GT(silenced, 0);
  // The count is the same as after init(), so synthesizing does not log the warning again.
  EXPECT_EQ(1, warnings(capture));
}

TEST(StftSynthesizerTest, ConstructionAndUseErrors) {
  try {
    // 1024 / 512 gives two hops per frame, and the shrink has to stay below that number: 2 is
    // refused, while 1.99 below is accepted. With a single hop per frame the limit does not apply.
    StftSynthesizer(1024, 512, nullptr, nullptr, 2.0f, true);
    FAIL() << "no error";
  } catch (const ploven::common::utils::InvalidArgument& e) {
    EXPECT_STREQ("Cannot shrink more than overlap", e.what());
  }
  EXPECT_NO_THROW(StftSynthesizer(1024, 512, nullptr, nullptr, 1.99f, true));
  EXPECT_NO_THROW(StftSynthesizer(1024, 1024, nullptr, nullptr, 5.0f, true));  // one hop per frame
  EXPECT_THROW(StftSynthesizer(1024, 0, nullptr, nullptr, 1.0f, true), ploven::common::utils::ArithmeticError);

  StftSynthesizer synthesizer(1024, 256, nullptr, nullptr, 1.0f, true);
  std::vector<Cmplx> spectrum(513);
  std::vector<float> out(256);
  // Both buffers have valid sizes, so it is the missing init() that is refused.
  EXPECT_THROW(synthesizer.synthesize(spectrum, out), ploven::common::utils::InvalidState);
  synthesizer.init();
  // One sample less than the hop: the output has to hold exactly 256 values.
  std::vector<float> wrong(255);
  try {
    synthesizer.synthesize(spectrum, wrong);
    FAIL() << "no error";
  } catch (const ploven::common::utils::InvalidArgument& e) {
    EXPECT_STREQ("Invalid size. Must match hopSize * numHops 256", e.what());
  }
}

TEST(StftSynthesizerTest, OneHopPerFrameCannotRender) {
  testing_support::LogCapture capture;
  StftSynthesizer synthesizer(1024, 1024, nullptr, nullptr, 1.0f, true);
  synthesizer.init();  // Hann squared alone is tiny near the frame edges
  EXPECT_EQ(1, warnings(capture));
  std::vector<Cmplx> spectrum(513, Cmplx(1.0f, 0.0f));
  // The fill value 7 reveals any write, so the check at the end proves that the failed call leaves
  // the output untouched.
  std::vector<float> out(1024, 7.0f);
  EXPECT_THROW(synthesizer.synthesize(spectrum, out), std::out_of_range);
  EXPECT_EQ(std::vector<float>(1024, 7.0f), out);
}

TEST(StftSynthesizerTest, SilenceInSilenceOut) {
  StftSynthesizer synthesizer(1024, 256, nullptr, nullptr, 2.0f, true);
  synthesizer.init();
  std::vector<Cmplx> spectrum(513);
  // Prefilled with 1 so that adding to the output instead of overwriting it would show. Energy
  // correction is on, and a silent frame makes total / central 0 / 0; a resulting NaN would fail
  // the comparison too.
  std::vector<float> out(256, 1.0f);
  for (int frame = 0; frame < 5; ++frame) {
    synthesizer.synthesize(spectrum, out);
    EXPECT_EQ(std::vector<float>(256, 0.0f), out);
  }
}

// Energy correction by the rules as stated: float energy sums over the frame and over its
// central N / shrink samples, a gain of sqrt(total / central) capped at sqrt(shrink), applied
// as (gain * window) * sample.
std::vector<float> referenceWindowing(std::vector<float> frame, const std::vector<float>& window, float shrink) {
  const int n = static_cast<int>(frame.size());
  const float cap = static_cast<float>(std::sqrt(static_cast<double>(shrink)));
  // Adding 0.5 before truncating rounds to nearest: 1024 / 1.5 = 682.67 gives 683, so start is 170
  // and the centre covers indices 170 to 852.
  const int centre = static_cast<int>(static_cast<float>(n) / shrink + 0.5f);
  const int start = (n - centre) / 2;
  // Both sums stay in float and run in index order; a wider type or another order would round
  // differently and break the bitwise comparison.
  float total = 0.0f;
  float central = 0.0f;
  for (int i = 0; i < n; ++i) {
    total += frame[static_cast<std::size_t>(i)] * frame[static_cast<std::size_t>(i)];
  }
  for (int i = start; i < start + centre; ++i) {
    central += frame[static_cast<std::size_t>(i)] * frame[static_cast<std::size_t>(i)];
  }
  float gain = 1.0f;
  // Without central energy the division would give infinity or NaN, so the gain stays 1.
  if (central > 0.0f) {
    const float q = static_cast<float>(std::sqrt(static_cast<double>(total / central)));
    gain = q > cap ? cap : q;
  }
  for (int i = 0; i < n; ++i) {
    frame[static_cast<std::size_t>(i)] = (gain * window[static_cast<std::size_t>(i)]) * frame[static_cast<std::size_t>(i)];
  }
  return frame;
}

TEST(StftSynthesizerTest, EnergyCorrectionGainFromWhereTheEnergyLies) {
  // Shrink 2 over 1024 samples: the centre is 512 samples, indices 256 to 767.
  StftSynthesizer synthesizer(1024, 256, flat(1024), flat(1024), 2.0f, true);
  struct Case {
    const char* name;
    std::vector<std::pair<int, float>> samples;
    float gain;
  };
  // Indices 256 and 767 are the first and last inside the centre, 255 and 768 their neighbours
  // outside it. In the fourth case the total energy is 10 and the central energy 1, so sqrt(10) =
  // 3.16 is capped at sqrt(2).
  const Case cases[] = {
      {"inside only", {{256, 1.0f}, {767, 2.0f}}, 1.0f},
      {"equal halves", {{0, 1.0f}, {512, 1.0f}}, 1.4142135f},
      {"three to one", {{100, 1.0f}, {400, std::sqrt(3.0f)}}, static_cast<float>(std::sqrt(4.0 / 3.0))},
      {"mostly outside", {{255, 3.0f}, {500, 1.0f}}, 1.4142135f},
      {"outside only", {{10, 5.0f}, {768, 1.0f}}, 1.0f},
      {"silence", {}, 1.0f},
  };
  for (const Case& c : cases) {
    std::vector<float> frame(1024, 0.0f);
    for (const auto& [index, value] : c.samples) {
      frame[static_cast<std::size_t>(index)] = value;
    }
    std::vector<float> windowed = frame;
    synthesizer.applySynthesisWindow(windowed);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      ASSERT_NEAR(c.gain * frame[i], windowed[i], 1e-6f) << c.name << " at " << i;
    }
  }
}

TEST(StftSynthesizerTest, SynthesisWindowingMatchesTheReferenceBitForBit) {
  std::vector<float> frame(1024);
  for (std::size_t i = 0; i < frame.size(); ++i) {
    // More energy towards the edges, so the gain is neither 1 nor the cap.
    const double edge = std::abs(static_cast<double>(i) - 511.5) / 512.0;
    // The factor grows from about 0.2 in the middle to about 1.2 at both ends.
    frame[i] = noise(0, static_cast<int64_t>(i)) * static_cast<float>(0.2 + edge);
  }
  struct Case {
    int resolution;
    float shrink;
    bool energyCorrection;
  };
  // Resolution 768 widens shrink 1 to 1.3333334: corrected although the shrink asked is 1.
  const Case cases[] = {{1024, 2.0f, true}, {1024, 1.5f, true}, {768, 1.0f, true}, {1024, 2.0f, false}, {1024, 1.0f, true}};
  for (const Case& c : cases) {
    const float effective = c.shrink * (1024.0f / static_cast<float>(c.resolution));
    const Window window = WindowsFactory::getHannWindow(1024, effective);
    StftSynthesizer synthesizer(c.resolution, 256, window, window, c.shrink, c.energyCorrection);
    ASSERT_EQ(effective, synthesizer.getEffectiveShrink());
    std::vector<float> actual = frame;
    synthesizer.applySynthesisWindow(actual);
    // With shrink 1 the centre is the whole frame, both sums are equal and the gain is exactly 1,
    // so the reference becomes the plain window product.
    const std::vector<float> expected =
        c.energyCorrection ? referenceWindowing(frame, *window, effective) : referenceWindowing(frame, *window, 1.0f);
    for (std::size_t i = 0; i < frame.size(); ++i) {
      // Comparing bits also tells 0 from -0, and catches a changed order of multiplication that a
      // tolerance would hide.
      ASSERT_EQ(std::bit_cast<uint32_t>(expected[i]), std::bit_cast<uint32_t>(actual[i]))
          << c.resolution << "/" << c.shrink << " at " << i << ": " << expected[i] << " vs " << actual[i];
    }
  }
}

// Overlap-add by the plain definition: output block f is the sum, oldest frame first, of block
// (f - g) of every frame g that still overlaps it, times the inverse window built from float
// phase sums. Frames come from their own inverse transform and the plain window product.
TEST(StftSynthesizerTest, OverlapAddMatchesThePlainSumBitForBit) {
  constexpr int fftSize = 1024;
  const Window ola = WindowsFactory::getHannWindow(fftSize);
  const Window synthesis = WindowsFactory::getHannWindow(fftSize, 1.5f);
  for (const int hop : {512, 256, 128}) {
    const int numHops = fftSize / hop;
    StftSynthesizer synthesizer(fftSize, hop, ola, synthesis, 1.5f, false);
    synthesizer.init();
    // Created with half the frame length; backC2R() turns the 513 bins into 1024 real samples.
    marlith::dsp::fft::KestFFT inverse(fftSize / 2);

    std::vector<float> gain(static_cast<std::size_t>(hop));
    for (int i = 0; i < hop; ++i) {
      float sum = 0.0f;
      for (int j = 0; j < numHops; ++j) {
        const auto at = static_cast<std::size_t>(i + j * hop);
        // Float products added in rising j, since the expected gain has to carry the same rounding
        // as the synthesizer's.
        sum += (*ola)[at] * (*synthesis)[at];
      }
      gain[static_cast<std::size_t>(i)] = sum > 0.05f ? 1.0f / sum : 0.0f;
    }

    std::vector<std::vector<float>> frames;
    std::vector<float> out(static_cast<std::size_t>(hop));
    // One frame's overlap takes numHops calls, so three times that covers the start of the stream
    // and steady running.
    for (int f = 0; f < 3 * numHops; ++f) {
      std::vector<Cmplx> spectrum(fftSize / 2 + 1);
      for (std::size_t k = 0; k < spectrum.size(); ++k) {
        // Noise channels 2f and 2f + 1 give each frame its own spectrum, so a block taken from the
        // wrong frame changes the sum.
        spectrum[k] = Cmplx(noise(2 * f, static_cast<int64_t>(k)), noise(2 * f + 1, static_cast<int64_t>(k)));
      }
      std::vector<float> frame(static_cast<std::size_t>(fftSize));
      inverse.backC2R(spectrum, frame);
      for (std::size_t i = 0; i < frame.size(); ++i) {
        frame[i] = frame[i] * (*synthesis)[i];
      }
      frames.push_back(frame);

      synthesizer.synthesize(spectrum, out);
      const int oldest = f - numHops + 1;
      for (int i = 0; i < hop; ++i) {
        // A block that has seen a whole frame's overlap starts from that frame's last block;
        // the first blocks of the stream start from the ring's zeros.
        float sum = oldest >= 0 ? frames[static_cast<std::size_t>(oldest)][static_cast<std::size_t>((numHops - 1) * hop + i)]
                                : 0.0f;
        // At hop 256 and f = 5, oldest is 2: the sum starts with block 3 of frame 2, then adds
        // block 2 of frame 3, block 1 of frame 4 and block 0 of frame 5. Float addition depends on
        // order, so oldest first matters.
        for (int g = std::max(oldest + 1, 0); g <= f; ++g) {
          sum += frames[static_cast<std::size_t>(g)][static_cast<std::size_t>((f - g) * hop + i)];
        }
        const float expected = sum * gain[static_cast<std::size_t>(i)];
        ASSERT_EQ(std::bit_cast<uint32_t>(expected), std::bit_cast<uint32_t>(out[static_cast<std::size_t>(i)]))
            << "hop " << hop << " frame " << f << " at " << i << ": " << expected << " vs " << out[static_cast<std::size_t>(i)];
      }
    }
  }
}

// Analysis straight into synthesis: returns the largest distance between the output and the
// input delayed by N - hop.
double reconstructionError(int fftSize, int hop, const Window& analysis, const Window& synthesis, float shrink) {
  StftStretchAnalyzer analyzer(1, fftSize, hop, analysis);
  // The analysis window is passed as the overlap-add window, so the inverse is built from analysis
  // times synthesis, the product each sample has been multiplied by.
  StftSynthesizer synthesizer(fftSize, hop, analysis, synthesis, shrink, false);
  synthesizer.init();
  SignalSource source(1, noise);
  std::vector<float> out(static_cast<std::size_t>(hop));
  double worst = 0.0;
  // A sample is complete once the last frame that contains it has been added. At hop 256 the delay
  // is 768, so output frame 3 is the first to start at t = 0.
  const int delay = fftSize - hop;
  for (int frame = 0; frame < 40; ++frame) {
    synthesizer.synthesize(analyzer.analyze(source).channel(0), out);
    for (int i = 0; i < hop; ++i) {
      const int64_t t = static_cast<int64_t>(frame) * hop + i - delay;
      // Until the delay has passed, t is negative and the output has to be silent.
      const double expected = t < 0 ? 0.0 : noise(0, t);
      worst = std::max(worst, std::abs(expected - out[static_cast<std::size_t>(i)]));
    }
  }
  return worst;
}

TEST(StftSynthesizerTest, AnalysisThenSynthesisReconstructs) {
  struct Case {
    int hop;
    Window analysis;
    Window synthesis;
    float shrink;
  };
  // Each pair needs phase sums above the silencing threshold: a silenced phase would give 0
  // instead of the noise and exceed the 2e-5 limit.
  const Case cases[] = {
      {256, WindowsFactory::getHannWindow(1024), WindowsFactory::getHannWindow(1024), 1.0f},
      {512, WindowsFactory::getHannWindow(1024), WindowsFactory::getHannWindow(1024), 1.0f},
      {128, WindowsFactory::getHannWindow(1024), WindowsFactory::getHannWindow(1024), 1.0f},
      // Phase sums that vary with a shrunk window on either side.
      {256, WindowsFactory::getHannWindow(1024), WindowsFactory::getHannWindow(1024, 1.5f), 1.5f},
      {256, WindowsFactory::getHannWindow(1024, 2.0f), WindowsFactory::getHannWindow(1024), 1.0f},
      {512, WindowsFactory::getHannWindow(1024, 1.25f), WindowsFactory::getHannWindow(1024, 1.25f), 1.25f},
  };
  for (const Case& c : cases) {
    EXPECT_LT(reconstructionError(1024, c.hop, c.analysis, c.synthesis, c.shrink), 2e-5) << c.hop << "/" << c.shrink;
  }
}

}  // namespace
}  // namespace vrex::stft
