/*
 * Drives the shell heap noise engine with scripted spectra and checks what it leaves in the
 * channel buffers, which it processes in place. One test holds the engine to a separate reference
 * model bit for bit; the others isolate single rules by pairing engines that differ in one
 * setting, by inspecting bins directly or by provoking errors. An engine needs its start call
 * before it can process a frame, and its processing range may be set before or after that start.
 * Outputs are compared as bit patterns or hashes of them wherever exact equality is the point.
 */
#include "vrex/fourier/ShellHeapNoiseEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/fourier/BandEngineModel.h"
#include "vrex/fourier/BandTestSupport.h"
#include "vrex/fourier/noise/VeltraBalance.h"

using band_test::Frame;
using band_test::Info;
using band_test::sameBits;
using marlith::math::Cmplx;
using vrex::fourier::ShellHeapNoiseEngine;

namespace {

// One engine configuration together with the shape of the frames fed to it. The same row
// configures both the engine and the model, so the two can't drift apart.
struct Case {
  const char* name;
  double ratio;
  double weight;
  int fftSize;
  int overlap;
  // Permits randomisation but does not guarantee it: the ratio must also be above 1 before
  // anything is drawn.
  bool randomize;
  int minAnchorFrames;
  int level;
  int quality;
  // The range is half open. With an fftSize of 32 there are 17 bins, so 0 to 17 covers them all
  // and 0 to 16 leaves out the last one.
  int fromBin;
  int toBin;
  int channels;
  // Takes the real and imaginary parts from {-1, 0, 1}. The sum of two such channels has parts
  // from -2 to 2, so its power can only be 0, 1, 2, 4, 5 or 8 and ties are frequent.
  bool quantised;
};

// The two gains are read back from the engine, so the model comparison can't notice a wrong gain;
// GainsComeFromTheTablesOfTheQuality checks those separately.
band_model::Config modelConfig(const Case& c, const ShellHeapNoiseEngine& engine) {
  return {band_model::Kind::kNoise,
          c.ratio,
          c.weight,
          c.fftSize,
          c.overlap,
          c.randomize,
          c.minAnchorFrames,
          engine.band().getTonalBoost(),
          engine.band().getNoiseBoost(),
          c.fromBin,
          c.toBin,
          c.channels,
          44100.0,
          0.0};
}

}  // namespace

TEST(ShellHeapNoiseEngine, MatchesTheReferenceModelBitForBit) {
  const Case cases[] = {
      {"quality 3, ratio 1.5, stereo", 1.5, 1.0 / 1.5, 32, 4, false, 2, 1, 3, 3, 14, 2, false},
      {"quality 4, ratio 2, randomised", 2.0, 0.6666666865348816, 32, 4, true, 2, 0, 4, 0, 16, 2, false},
      {"quality 5, ratio 3, randomised from 3 anchors", 3.0, 0.6666666865348816, 64, 16, true, 3, 2, 5, 5, 33, 1,
       false},
      {"quality 5, ratio 4, every noisy bin", 4.0, 0.6666666865348816, 32, 16, true, 3, 3, 5, 2, 16, 2, false},
      {"quality 4, ratio 0.5, never randomised", 0.5, 1.0, 32, 4, true, 2, 1, 4, 0, 17, 1, false},
      {"quality 4, ratio 2.5, ties", 2.5, 0.6666666865348816, 32, 4, true, 2, 2, 4, 1, 12, 2, true},
  };
  // The input hop changes from frame to frame, so a phase step that relied on a constant hop would
  // not match.
  const std::vector<int> hops = {4, 3, 8, 4, 5, 2, 4, 4, 7, 1, 6, 4, 3, 4, 4, 9, 2, 4, 4, 4, 3, 5, 4, 4};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHeapNoiseEngine engine(c.ratio, c.weight, c.fftSize, c.overlap, c.randomize, c.minAnchorFrames, c.level,
                                c.quality);
    engine.setProcessingRange(c.fromBin, c.toBin);
    // The sample rate has to equal the one written into modelConfig, or engine and model would be
    // set up differently.
    engine.startProcessing(Info(c.channels, 44100.0));
    band_model::Model model(modelConfig(c, engine));
    const int bins = c.fftSize / 2 + 1;
    // Frames 9 and 17 repeat earlier ones exactly, so equal powers also meet across frames.
    auto script = [&c](Frame& f, int frame) {
      // Frame 9, for example, is filled with the content of frame 1. The frame > 1 test keeps
      // frame 1 itself from being mapped to -7.
      band_test::fillScripted(f, frame % 8 == 1 && frame > 1 ? frame - 8 : frame, 11, c.quantised, 0.0f);
    };
    EXPECT_TRUE(band_model::matchesModel(engine, model, c.channels, bins, hops, script, [](int) {}));
    // Guards against an empty match: a case meant to randomise must have drawn at least once,
    // while the ratio 0.5 case must not draw although its flag is on.
    const bool shouldDraw = c.randomize && c.ratio > 1.0;
    EXPECT_EQ(model.counts().randomDraws > 0, shouldDraw) << model.counts().randomDraws << " draws";
  }
}

// At a ratio up to 1, or without randomisation, the generator is never drawn from: the output
// is that of the same engine with randomisation off. Above 1 it is not.
TEST(ShellHeapNoiseEngine, RandomisesOnlyWhileLengthening) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  for (double ratio : {0.25, 0.8, 1.0, 1.6, 2.0}) {
    SCOPED_TRACE(ratio);
    ShellHeapNoiseEngine randomised(ratio, 1.0, fftSize, 4, true, 2, 0, 4);
    ShellHeapNoiseEngine plain(ratio, 1.0, fftSize, 4, false, 2, 0, 4);
    for (ShellHeapNoiseEngine* e : {&randomised, &plain}) {
      // The end is exclusive, so the last bin, 32, lies outside the range here.
      e->setProcessingRange(0, bins - 1);
      e->startProcessing(Info(1, 44100.0));
    }
    EXPECT_TRUE(plain.band().getAnchorCount().empty());
    // Both runs use the same seed and hop, and each yields one hash per frame, so a change in a
    // single frame is enough to make the lists differ.
    const bool differs = band_test::runScripted(randomised, 1, bins, 12, 5, 16, band_test::noBurst) !=
                         band_test::runScripted(plain, 1, bins, 12, 5, 16, band_test::noBurst);
    EXPECT_EQ(differs, ratio > 1.0);
  }
}

// Only bins placed by time steps in enough frames in a row may be randomised: after the first
// frame only bin 0 has a count (1), so with two frames needed nothing can change before the
// second frame, with three not before the third.
TEST(ShellHeapNoiseEngine, AnchorCountsFollowTheTimeSteps) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  for (int minAnchorFrames : {2, 3}) {
    SCOPED_TRACE(minAnchorFrames);
    ShellHeapNoiseEngine randomised(4.0, 1.0, fftSize, 4, true, minAnchorFrames, 0, 5);
    ShellHeapNoiseEngine plain(4.0, 1.0, fftSize, 4, false, minAnchorFrames, 0, 5);
    for (ShellHeapNoiseEngine* e : {&randomised, &plain}) {
      e->setProcessingRange(0, bins);
      e->startProcessing(Info(1, 44100.0));
    }
    // Stays -1 if the outputs never differ. The final check then fails too, since its bound is at
    // least 1, so the test also demands that randomisation happens within the eight frames.
    int firstDifference = -1;
    for (int frame = 0; frame < 8; ++frame) {
      // Each engine overwrites its frame, so both need their own copy of the same input.
      Frame a(1, bins);
      Frame b(1, bins);
      band_test::fillScripted(a, frame, 5, false, 0.0f);
      band_test::fillScripted(b, frame, 5, false, 0.0f);
      randomised.process(16, a.mix, a.view());
      plain.process(16, b.mix, b.view());
      const auto anchors = randomised.band().getAnchorCount();
      if (frame == 0) {
        EXPECT_EQ(anchors[0], 1);
        for (int k = 1; k < bins; ++k) {
          EXPECT_EQ(anchors[static_cast<std::size_t>(k)], 0) << k;
        }
      }
      // A count can grow by at most one per frame, so after frame index 2 it can't exceed 3.
      for (int count : anchors) {
        EXPECT_LE(count, frame + 1);
      }
      if (firstDifference < 0 && band_test::hashBits(a) != band_test::hashBits(b)) {
        firstDifference = frame;
      }
    }
    // Frame indices start at 0: with three anchor frames needed, the earliest frame that may
    // differ is index 2.
    EXPECT_GE(firstDifference, minAnchorFrames - 1);
  }
}

// Every bin below the range and from its end up comes out as (+0, +0) in every channel, and a
// range never set (0, 0) silences the level while its state still advances.
TEST(ShellHeapNoiseEngine, ZeroesEveryBinOutsideTheRange) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  // When set is false the engine's range is left alone, and from and to serve only as the
  // expected, empty range.
  struct Range {
    bool set;
    int from;
    int to;
  };
  for (const Range r : {Range{true, 5, 20}, Range{true, 0, bins - 1}, Range{true, 12, 12}, Range{false, 0, 0}}) {
    SCOPED_TRACE(r.from);
    SCOPED_TRACE(r.to);
    ShellHeapNoiseEngine engine(2.0, 0.6666666865348816, fftSize, 4, true, 2, 1, 4);
    ShellHeapNoiseEngine reference(2.0, 0.6666666865348816, fftSize, 4, true, 2, 1, 4);
    if (r.set) {
      engine.setProcessingRange(r.from, r.to);
    }
    reference.setProcessingRange(0, bins);
    engine.startProcessing(Info(2, 44100.0));
    reference.startProcessing(Info(2, 44100.0));
    for (int frame = 0; frame < 6; ++frame) {
      Frame f(2, bins);
      band_test::fillScripted(f, frame, 9, false, 0.0f);
      engine.process(10, f.mix, f.view());
      for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < bins; ++k) {
          // Range 5 to 20 keeps bins 5 to 19, and 12 to 12 keeps none.
          const bool inside = k >= r.from && k < r.to;
          if (!inside) {
            // Compares bits because -0.0f equals 0.0f as a float but has its sign bit set.
            EXPECT_EQ(std::bit_cast<uint32_t>(f.channels[ch][k].re), 0u) << ch << " " << k;
            EXPECT_EQ(std::bit_cast<uint32_t>(f.channels[ch][k].im), 0u) << ch << " " << k;
          } else {
            // Scripted magnitudes are at least about 0.047 here, so a bin inside the range has no
            // reason to come out as zero.
            EXPECT_TRUE(f.channels[ch][k].re != 0.0f || f.channels[ch][k].im != 0.0f) << ch << " " << k;
          }
        }
      }
    }
  }
}

// With noiseness 0 a bin is scaled by exactly the tonal gain, with noiseness 1 by exactly the
// noise gain; both are the measured gains of the quality, level and ratio.
TEST(ShellHeapNoiseEngine, GainsComeFromTheTablesOfTheQuality) {
  using vrex::fourier::noise::VeltraBalance;
  struct G {
    int quality;
    int level;
    double ratio;
  };
  for (const G g : {G{3, 0, 1.5}, G{3, 1, 0.75}, G{4, 2, 4.0}, G{5, 3, 0.25}, G{5, 1, 1.0}}) {
    ShellHeapNoiseEngine e(g.ratio, 1.0, 32, 4, g.quality > 3, 2, g.level, g.quality);
    EXPECT_EQ(e.band().getTonalBoost(), static_cast<float>(VeltraBalance::pickTonalRatio(g.quality, g.level, g.ratio)));
    EXPECT_EQ(e.band().getNoiseBoost(), static_cast<float>(VeltraBalance::pickNoiseRatio(g.quality, g.level, g.ratio)));
  }
  // The loop takes its expected values from VeltraBalance itself, so these literals are what pins
  // actual table values.
  ShellHeapNoiseEngine q3(1.5, 1.0, 32, 4, false, 2, 0, 3);
  EXPECT_EQ(q3.band().getTonalBoost(), 1.0051544f);
  EXPECT_EQ(q3.band().getNoiseBoost(), 1.3106575f);
  EXPECT_EQ(q3.getOutputLatency(), 0.0);
}

TEST(ShellHeapNoiseEngine, Failures) {
  using namespace ploven::common::utils;
  // 2 and 6 lie just outside the accepted qualities 3 to 5.
  for (int quality : {2, 6, 1}) {
    EXPECT_THROW(ShellHeapNoiseEngine(1.0, 1.0, 32, 4, false, 2, 0, quality), OutOfRange) << quality;
  }
  // Level 2 does not exist at quality 3; ratios above 4 have no table segment.
  EXPECT_THROW(ShellHeapNoiseEngine(1.0, 1.0, 32, 4, false, 2, 2, 3), OutOfRange);
  // As a float this ratio would round to exactly 4, so it is refused only if the limit is checked
  // in double.
  EXPECT_THROW(ShellHeapNoiseEngine(4.0000001, 1.0, 32, 4, false, 2, 0, 3), OutOfRange);

  const int bins = 17;
  ShellHeapNoiseEngine engine(1.0, 1.0, 32, 4, false, 2, 0, 3);
  Frame f(1, bins);
  EXPECT_THROW(engine.process(4, f.mix, f.view()), NullReference);
  // Setting an impossible range does not throw; the error surfaces in process, where 18 exceeds
  // the 17 bins.
  engine.setProcessingRange(0, bins + 1);
  engine.startProcessing(Info(1, 44100.0));
  band_test::fillScripted(f, 0, 1, false, 0.0f);
  // Copied before the first refused call, so the comparison below covers both bad ranges.
  const std::vector<Cmplx> before = f.channels[0];
  EXPECT_THROW(engine.process(4, f.mix, f.view()), OutOfRange);
  engine.setProcessingRange(-1, 4);
  EXPECT_THROW(engine.process(4, f.mix, f.view()), OutOfRange);
  // Refused before anything changed.
  for (int k = 0; k < bins; ++k) {
    EXPECT_TRUE(sameBits(f.channels[0][k], before[static_cast<std::size_t>(k)])) << k;
  }
  engine.setProcessingRange(0, bins);
  Frame shortFrame(1, bins - 1);
  EXPECT_THROW(engine.process(4, shortFrame.mix, shortFrame.view()), OutOfRange);
  // Must succeed: the refused calls have left the engine usable once the range is valid.
  engine.process(4, f.mix, f.view());
}

// Two engines fed the same frames agree bit for bit, and a second start replays the stream
// from the same state, generator included.
TEST(ShellHeapNoiseEngine, RepeatRunsAreBitIdentical) {
  const int fftSize = 128;
  const int bins = fftSize / 2 + 1;
  // Only the start is repeated, not the range, which therefore has to survive a restart.
  auto run = [&](ShellHeapNoiseEngine& e) {
    e.startProcessing(Info(2, 48000.0));
    return band_test::runScripted(e, 2, bins, 10, 21, 11, [](int frame) { return frame == 6 ? 2.0f : 0.0f; });
  };
  ShellHeapNoiseEngine a(3.2, 0.6666666865348816, fftSize, 16, true, 3, 1, 5);
  ShellHeapNoiseEngine b(3.2, 0.6666666865348816, fftSize, 16, true, 3, 1, 5);
  a.setProcessingRange(3, 60);
  b.setProcessingRange(3, 60);
  const auto first = run(a);
  EXPECT_EQ(run(b), first);
  // By now a carries ten frames of history, so equal hashes require the start to reset all state
  // that affects the output.
  EXPECT_EQ(run(a), first);
}

TEST(ShellHeapNoiseEngine, ProcessAllocatesNothing) {
  const int fftSize = 2048;
  const int bins = fftSize / 2 + 1;
  ShellHeapNoiseEngine engine(2.5, 0.6666666865348816, fftSize, 4, true, 2, 0, 4);
  engine.setProcessingRange(0, 255);
  engine.startProcessing(Info(2, 44100.0));
  Frame f(2, bins);
  band_test::fillScripted(f, 0, 3, false, 0.0f);
  // One frame is processed before counting begins, so allocations made only by a first call are
  // not covered. The frame is reused below because constructing a new one would itself allocate.
  engine.process(200, f.mix, f.view());
  testing_support::AllocationCounter counter;
  for (int frame = 0; frame < 5; ++frame) {
    engine.process(200, f.mix, f.view());
  }
  EXPECT_EQ(counter.count(), 0u);
}
