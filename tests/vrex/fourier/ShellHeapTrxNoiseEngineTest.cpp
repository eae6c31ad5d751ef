#include "vrex/fourier/ShellHeapTrxNoiseEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numeric>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/fourier/BandEngineModel.h"
#include "vrex/fourier/BandTestSupport.h"

using band_test::Frame;
using band_test::Info;
using band_test::sameBits;
using marlith::math::Cmplx;
using vrex::fourier::ShellHeapTrxNoiseEngine;

namespace {

// Bursts: one during the warm-up, one after it that keeps rising slowly for 14 frames (its
// energy is withheld, more than 5.25 times its last power, and given back capped when it
// ends), and a short one.
float burstAt(int frame) {
  if (frame == 2) {
    return 4.0f;
  }
  if (frame >= 9 && frame <= 22) {
    // Grows by 6 % a frame, from 50 at frame 9 to about 107 at frame 22, then drops to 0 at frame
    // 23, which ends the burst.
    return 50.0f * static_cast<float>(std::pow(1.06, frame - 9));
  }
  if (frame == 26 || frame == 27) {
    return 2.0f * static_cast<float>(frame - 25);
  }
  return 0.0f;
}

// Runs mono `spectra`, one frame a hop, through a quality-4 engine of level 0 over all bins and
// through its model, bit for bit; afterFrame(engine, frame, output) follows each frame. Returns
// the model's counts.
template <typename AfterFrame>
band_model::Counts throughEngineAndModel(const std::vector<std::vector<Cmplx>>& spectra, int fftSize, int hop,
                                         double ratio, double sensitivity, AfterFrame afterFrame) {
  const int bins = fftSize / 2 + 1;
  ShellHeapTrxNoiseEngine engine(ratio, 1.0, fftSize, 8, true, 2, 0, 4, sensitivity);
  engine.setProcessingRange(0, bins);
  engine.startProcessing(Info(1, 44100.0));
  band_model::Model model({band_model::Kind::kTransient45, ratio, 1.0, fftSize, 8, true, 2,
                           engine.band().getTonalBoost(), engine.band().getNoiseBoost(), 0, bins, 1, 44100.0,
                           sensitivity, fftSize});
  Frame* current = nullptr;
  EXPECT_TRUE(band_model::matchesModel(
      engine, model, 1, bins, std::vector<int>(spectra.size(), hop),
      [&](Frame& f, int frame) {
        f.channels[0] = spectra[static_cast<std::size_t>(frame)];
        f.sumMix();
        current = &f;
      },
      [&](int frame) { afterFrame(engine, frame, current->channels[0]); }));
  return model.counts();
}

// A hit below ratio 0.5 (a click and a low tone, `offset` samples after the centre of frame 20,
// the first to see it) after the tail of a low note that ends `tailGap` samples before it, through
// a quality-4 engine at 256 points, input hop 128 (half the frame) and ratio 0.25.
struct LowHit {
  int offset;
  long tailGap;
  double tailLevel;
  double click;
  double toneCycles;
};
struct LowHitRun {
  band_model::Counts counts;
  // Whether the hit frame's lowest detector band ([0, 12) at 129 bins) and a high bin are transient.
  bool lowInHitFrame = false;
  // Where the low bins of the released hit frame and of the frame after it start, from their centres.
  int releasedStart = 0;
  int nextStart = 0;
};
constexpr int kLowHitFrame = 20;
constexpr int kLowHitHop = 128;

LowHitRun runLowHit(const LowHit& h, double sensitivity) {
  const int fftSize = 256;
  const int frames = 26;
  const long hitAt = kLowHitFrame * kLowHitHop + fftSize / 2 + h.offset;
  const long tailEnd = hitAt - h.tailGap;
  std::vector<double> x =
      band_test::toneWithClick(static_cast<std::size_t>((frames - 1) * kLowHitHop + fftSize), fftSize, 0.0, -1, 0.0);
  for (long i = 0; i < tailEnd; ++i) {
    const double fade = std::min(1.0, static_cast<double>(tailEnd - i) / 20.0);
    x[static_cast<std::size_t>(i)] += h.tailLevel * fade * std::sin(2.0 * M_PI * 3.3 * static_cast<double>(i) / fftSize);
  }
  x[static_cast<std::size_t>(hitAt)] += h.click;
  for (std::size_t i = static_cast<std::size_t>(hitAt); i < x.size(); ++i) {
    const double t = static_cast<double>(i - static_cast<std::size_t>(hitAt));
    x[i] += 0.8 * std::exp(-t / 2000.0) * std::sin(2.0 * M_PI * h.toneCycles * t / fftSize);
  }
  const auto spectra = band_test::hannSpectra(x, fftSize, kLowHitHop, frames);
  LowHitRun run;
  run.counts = throughEngineAndModel(
      spectra, fftSize, kLowHitHop, 0.25, sensitivity,
      [&](const ShellHeapTrxNoiseEngine& engine, int frame, const std::vector<Cmplx>& out) {
        if (frame == kLowHitFrame) {
          run.lowInHitFrame = engine.getTransients().test(4) && engine.getTransients().test(100);
        }
        // Each frame comes out one call later.
        if (frame == kLowHitFrame + 1) {
          run.releasedStart = band_test::outputStart(out, fftSize, 1, 12);
        } else if (frame == kLowHitFrame + 2) {
          run.nextStart = band_test::outputStart(out, fftSize, 1, 12);
        }
      });
  return run;
}

}  // namespace

TEST(ShellHeapTrxNoiseEngine, MatchesTheReferenceModelBitForBit) {
  struct Case {
    const char* name;
    double ratio;
    double weight;
    int fftSize;
    int overlap;
    bool randomize;
    int minAnchorFrames;
    int level;
    int quality;
    int fromBin;
    int toBin;
    int channels;
    double sensitivity;
    bool quantised;
  };
  const Case cases[] = {
      {"quality 4, ratio 2, stereo", 2.0, 0.6666666865348816, 32, 2, true, 2, 0, 4, 0, 16, 2, 0.5, false},
      {"quality 5, ratio 3.5, overlap 4", 3.5, 0.6666666865348816, 64, 4, true, 3, 2, 5, 3, 30, 1, 0.85, false},
      {"quality 4, ratio 0.7, band", 0.7, 1.0, 32, 2, true, 2, 1, 4, 2, 12, 2, 1.0, false},
      {"quality 4, ratio 1.2, ties", 1.2, 1.0 / 1.2, 32, 2, true, 2, 2, 4, 0, 17, 2, 0.5, true},
      {"quality 4, ratio 0.3, stereo", 0.3, 1.0, 32, 2, true, 2, 0, 4, 0, 17, 2, 1.0, false},
      {"quality 5, ratio 0.4, band", 0.4, 1.0, 64, 4, true, 3, 1, 5, 4, 28, 1, 0.85, false},
      {"quality 4, ratio 3, stereo", 3.0, 0.6666666865348816, 32, 2, true, 2, 1, 4, 0, 17, 2, 1.0, false},
      {"quality 5, ratio 0.6, band", 0.6, 1.0, 64, 4, true, 3, 1, 5, 4, 28, 1, 0.85, false},
      {"quality 4, ratio 0.9, band", 0.9, 1.0, 32, 2, true, 2, 1, 4, 2, 12, 2, 0.5, false},
  };
  // Short hops through the long burst (frames 9 to 22), so that its onset stays in the window of
  // 32 for the whole burst.
  const std::vector<int> hops = {4, 3, 8, 4, 5, 2, 4, 4, 7, 2, 3, 1, 2, 2, 3, 2, 1, 2, 3, 2, 2, 1, 2, 4, 6, 4, 2, 4, 5, 4};
  int cappedReleases = 0;
  int keptWhole = 0;
  int keptWholeAboveHalf = 0;
  int trackedOnsets = 0;
  int trackedReleaseMoves = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHeapTrxNoiseEngine engine(c.ratio, c.weight, c.fftSize, c.overlap, c.randomize, c.minAnchorFrames, c.level,
                                   c.quality, c.sensitivity);
    engine.setProcessingRange(c.fromBin, c.toBin);
    engine.startProcessing(Info(c.channels, 44100.0));
    band_model::Model model({band_model::Kind::kTransient45, c.ratio, c.weight, c.fftSize, c.overlap, c.randomize,
                             c.minAnchorFrames, engine.band().getTonalBoost(), engine.band().getNoiseBoost(),
                             c.fromBin, c.toBin, c.channels, 44100.0, c.sensitivity,
                             c.quality == 5 ? c.fftSize / 2 : c.fftSize});
    const int bins = c.fftSize / 2 + 1;
    auto script = [&c](Frame& f, int frame) { band_test::fillScripted(f, frame, 23, c.quantised, burstAt(frame)); };
    EXPECT_TRUE(band_model::matchesModel(engine, model, c.channels, bins, hops, script, [&](int) {
      ASSERT_EQ(engine.getGradientOrder().size(), static_cast<std::size_t>(2 * bins));
    }));
    const band_model::Counts& n = model.counts();
    EXPECT_GT(n.transientBins, 0);
    EXPECT_GT(n.limitedBins, 0);
    EXPECT_GT(n.releasedWithEnergy, 0);
    cappedReleases += n.cappedReleases;
    keptWhole += n.keptWhole;
    keptWholeAboveHalf += c.ratio > 0.5 ? n.keptWhole : 0;
    trackedOnsets += n.trackedOnsets;
    trackedReleaseMoves += n.trackedReleaseMoves;
    EXPECT_EQ(n.randomDraws > 0, c.ratio > 1.0);
  }
  // From ratio 1.5, a transient ends once its onset reaches the frame centre, before the long
  // burst has withheld enough for the cap; the cases that reach it between them.
  EXPECT_GT(cappedReleases, 0);
  // Below ratio 0.5 a transient partly still flagged goes on in all of its bins.
  EXPECT_GT(keptWhole, 0);
  // So it does between ratios 0.5 and 1.
  EXPECT_GT(keptWholeAboveHalf, 0);
  // From ratio 1.5 an onset read later than one hop on from the last frame's is taken from there.
  EXPECT_GT(trackedOnsets, 0);
  // From ratio 1.5 a held frame whose own onset lies far after the tracked one is moved by that.
  EXPECT_GT(trackedReleaseMoves, 0);
}

// Above ratio 2, a hit whose high bands open the transient while its low band comes in over the
// fading tail of a note before it: the low band, never grown fourfold from one frame to the next,
// joins the transient once grown over its power before the hit, as the model has it.
TEST(ShellHeapTrxNoiseEngine, JoinsABandGrownOverTheTransientsStart) {
  const int fftSize = 32;
  const int bins = fftSize / 2 + 1;
  int joinedBands = 0;
  for (double sensitivity : {0.5, 1.0}) {
    SCOPED_TRACE(sensitivity);
    ShellHeapTrxNoiseEngine engine(3.0, 0.6666666865348816, fftSize, 2, true, 2, 0, 4, sensitivity);
    engine.setProcessingRange(0, 17);
    engine.startProcessing(Info(1, 44100.0));
    band_model::Model model({band_model::Kind::kTransient45, 3.0, 0.6666666865348816, fftSize, 2, true, 2,
                             engine.band().getTonalBoost(), engine.band().getNoiseBoost(), 0, 17, 1, 44100.0,
                             sensitivity, fftSize});
    // The hit is a pulse that enters the frame 12 samples after its centre and moves 2 samples
    // (one hop) towards its start per frame; the tail is a partial in the low bins.
    auto script = [](Frame& f, int frame) {
      band_test::fillScripted(f, frame, 41, false, 0.0f);
      const double twoPi = 6.283185307179586;
      const double at = 16.0 + 12.0 - 2.0 * (frame - 12);
      const double hit = frame >= 12 ? 40.0 : 0.0;
      const double low = frame >= 12 ? 3.0 * std::pow(2.2, frame - 12) : 0.0;
      const double tail = 60.0 * std::pow(0.8, frame);
      for (int k = 0; k < bins; ++k) {
        Cmplx& bin = f.channels[0][static_cast<std::size_t>(k)];
        const double pulse = twoPi * at * k / fftSize;
        const double level = k < 4 ? low : hit;
        bin.re += static_cast<float>(level * std::cos(pulse));
        bin.im += static_cast<float>(level * std::sin(pulse));
        if (k < 4) {
          bin.re += static_cast<float>(tail * std::cos(0.7 * k * frame));
          bin.im += static_cast<float>(tail * std::sin(0.7 * k * frame));
        }
      }
      f.sumMix();
    };
    const std::vector<int> hops(30, 2);
    bool lowWithHigh = false;
    EXPECT_TRUE(band_model::matchesModel(engine, model, 1, bins, hops, script, [&](int) {
      lowWithHigh = lowWithHigh || (engine.getTransients().test(0) && engine.getTransients().test(bins - 1));
    }));
    // The low bins go on with the hit's, so that they end with them.
    EXPECT_TRUE(lowWithHigh);
    joinedBands += model.counts().joinedBands;
  }
  EXPECT_GT(joinedBands, 0);
}

// Below ratio 0.5, a tone that starts with a click 50 samples after the centre of the frame
// released for it is mostly in the next frame, 78 samples before that one's centre. Both frames
// start it at its stretched time: the released one by its move, the next one by reproducing its
// input moved by (ratio − 1) × −78; left to the plain steps, the next frame spread the tone back
// over the start of its window, 28 samples before its stretched time. The stream's start, released
// within the warm-up, keeps the plain steps. The model follows the engine bit for bit.
TEST(ShellHeapTrxNoiseEngine, BelowHalfTheFrameAfterAReleaseStartsTheTransientAtItsStretchedTime) {
  const int fftSize = 256;
  const int bins = fftSize / 2 + 1;
  const int hop = 128;
  const double ratio = 0.25;
  const int frames = 26;
  const int clickFrame = 20;
  const long clickAt = clickFrame * hop + fftSize / 2 + 50;
  // A faint noise floor, then the click and the tone.
  std::vector<double> x =
      band_test::toneWithClick(static_cast<std::size_t>((frames - 1) * hop + fftSize), fftSize, 0.0, -1, 0.0);
  x[static_cast<std::size_t>(clickAt)] += 2.0;
  for (std::size_t i = static_cast<std::size_t>(clickAt); i < x.size(); ++i) {
    x[i] += 0.8 * std::sin(2.0 * M_PI * 20.3 * static_cast<double>(i - static_cast<std::size_t>(clickAt)) / fftSize);
  }
  const auto spectra = band_test::hannSpectra(x, fftSize, hop, frames);
  std::vector<int> starts(frames, 0);
  const band_model::Counts counts = throughEngineAndModel(
      spectra, fftSize, hop, ratio, 1.0, [&](const ShellHeapTrxNoiseEngine&, int frame, const std::vector<Cmplx>& out) {
        starts[static_cast<std::size_t>(frame)] = band_test::outputStart(out, fftSize, 0, bins);
      });
  EXPECT_EQ(counts.carriedOnsets, 1);
  // The stream's first frame, all frequency steps, is released within the warm-up.
  EXPECT_GT(counts.warmUpReleases, 0);
  // Each frame comes out one call later; the stretched offsets are 0.25 × 50 and 0.25 × −78.
  EXPECT_NEAR(starts[clickFrame + 1], 12.5, 1.0);
  EXPECT_NEAR(starts[clickFrame + 2], -19.5, 1.0);
}

// From ratio 1.5 the frames after a release that still hold the onset near their centre go out as
// they came in, moved to the stretched time, and the phases continue from them: real frames of
// decaying noise bursts (a snare's), whose onset moves back by one input hop a frame, through the
// engine and the model, at quality 4 and at quality 5 with its window shrunk to half the frame.
TEST(ShellHeapTrxNoiseEngine, ReleasesTheFramesAfterAReleaseWhileTheyHoldTheOnsetNearTheirCentre) {
  const int fftSize = 256;
  const int bins = fftSize / 2 + 1;
  struct Case {
    double ratio;
    int quality;
    int overlap;
    bool follows;
  };
  const Case cases[] = {{4.0, 4, 4, true}, {3.0, 5, 16, true}, {2.0, 4, 4, true}, {1.5, 4, 4, true}, {1.25, 4, 4, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ratio);
    // The hops of a fractional nominal hop as the analysis rounds them, which the frames' lags follow.
    const double nominal = static_cast<double>(fftSize / c.overlap) / c.ratio;
    const int frames = static_cast<int>(2600.0 / nominal);
    const std::vector<int> hops = band_test::carriedHops(nominal, frames);
    std::vector<double> x(static_cast<std::size_t>(std::accumulate(hops.begin(), hops.end(), 0) + fftSize), 0.0);
    band_test::TestRandom noise(5u);
    for (std::size_t j = 0; j < x.size(); ++j) {
      x[j] = 1e-4 * noise.uniform();
    }
    for (const int at : {700, 1403, 2111}) {
      for (int j = 0; j < 600; ++j) {
        x[static_cast<std::size_t>(at + j)] += 0.5 * std::exp(-j / 60.0) * noise.uniform();
      }
    }
    const int window = c.quality == 5 ? fftSize / 2 : fftSize;
    const auto spectra = band_test::hannSpectra(x, fftSize, hops, window);
    const double weight = c.ratio > 1.5 ? 0.6666666865348816 : 1.0 / c.ratio;
    const int minAnchor = c.quality == 5 ? 3 : 2;
    ShellHeapTrxNoiseEngine engine(c.ratio, weight, fftSize, c.overlap, true, minAnchor, 0, c.quality, 1.0);
    engine.setProcessingRange(0, bins - 1);
    engine.startProcessing(Info(1, 44100.0));
    band_model::Model model({band_model::Kind::kTransient45, c.ratio, weight, fftSize, c.overlap, true, minAnchor,
                             engine.band().getTonalBoost(), engine.band().getNoiseBoost(), 0, bins - 1, 1, 44100.0,
                             1.0, window});
    auto script = [&spectra](Frame& f, int frame) {
      f.channels[0] = spectra[static_cast<std::size_t>(frame)];
      f.sumMix();
    };
    EXPECT_TRUE(band_model::matchesModel(engine, model, 1, bins, hops, script, [](int) {}));
    EXPECT_GT(model.counts().limitedBins, 0);
    EXPECT_EQ(model.counts().followedReleases > 0, c.follows);
  }
}

// At ratio 3 the input hop, 64 / 3 samples, is rounded to 21 or 22 with the rounding carried, so
// a frame's input centre lies up to a third of a sample after or before the time that its output
// centre stands for. Every frame that carries a click as it came in (the release and the frames
// after it, and the plain steps that go on from them) must put it at one output time, 3 × its
// input time plus the same latency for every click; moved by its offset from the frame's own
// input centre alone, the copies of one click lay up to two samples apart. Measured by a naive
// inverse of each output frame, for clicks at several offsets, so that the frames meet every lag.
TEST(ShellHeapTrxNoiseEngine, EveryFrameCarryingAClickPutsItAtItsStretchedTimeAtAFractionalHop) {
  const int fftSize = 256;
  const int bins = fftSize / 2 + 1;
  const int outputHop = 64;
  const double ratio = 3.0;
  const int frames = 70;
  const std::vector<int> hops = band_test::carriedHops(outputHop / ratio, frames);
  std::vector<double> latencies;
  for (const int clickAt : {800, 811, 822, 833}) {
    SCOPED_TRACE(clickAt);
    ShellHeapTrxNoiseEngine engine(ratio, 0.6666666865348816, fftSize, 4, true, 2, 0, 4, 1.0);
    engine.setProcessingRange(0, bins - 1);
    engine.startProcessing(Info(1, 44100.0));
    band_model::Model model({band_model::Kind::kTransient45, ratio, 0.6666666865348816, fftSize, 4, true, 2,
                             engine.band().getTonalBoost(), engine.band().getNoiseBoost(), 0, bins - 1, 1, 44100.0,
                             1.0, fftSize});
    const std::vector<double> times = band_model::clickTimesThrough(engine, model, hops, fftSize, outputHop, clickAt);
    EXPECT_GT(model.counts().followedReleases, 0);
    ASSERT_GE(times.size(), 2u);
    for (const double t : times) {
      EXPECT_NEAR(t, times.front(), 0.35);
    }
    latencies.push_back(times.front() - ratio * clickAt);
  }
  for (const double latency : latencies) {
    EXPECT_NEAR(latency, latencies.front(), 0.35);
  }
}

// Within 0.078 % above √q and never below it beyond float rounding; 1 gives 1.0001066 and 0
// gives 0.
TEST(ShellHeapTrxNoiseEngine, SquareRootApproximation) {
  EXPECT_EQ(ShellHeapTrxNoiseEngine::sqrtApprox(1.0f), 1.0001066f);
  EXPECT_EQ(ShellHeapTrxNoiseEngine::sqrtApprox(0.0f), 0.0f);
  // NaN must pass through; it compares unequal even to itself, hence isnan.
  EXPECT_TRUE(std::isnan(ShellHeapTrxNoiseEngine::sqrtApprox(std::nanf(""))));
  double worst = 0.0;
  // Steps the exponent and not q, so that each octave from 2^-40 to 2^40 gets about a hundred
  // evenly spread samples.
  for (double e = -40.0; e <= 40.0; e += 0.01) {
    const float q = static_cast<float>(std::pow(2.0, e));
    const double exact = std::sqrt(static_cast<double>(q));
    const double rel = static_cast<double>(ShellHeapTrxNoiseEngine::sqrtApprox(q)) / exact - 1.0;
    ASSERT_LE(rel, 0.00078) << q;
    // The error is signed: the approximation may lie above the root, but below it only by about
    // one float epsilon, 2^-23 or 1.19e-7.
    ASSERT_GE(rel, -1.2e-7) << q;
    worst = std::max(worst, rel);
  }
  // The largest errors sit near 2 × 4^k.
  for (float q : {0.5f, 2.0f, 8.0f}) {
    const double rel = static_cast<double>(ShellHeapTrxNoiseEngine::sqrtApprox(q)) / std::sqrt(q) - 1.0;
    EXPECT_GT(rel, 0.9 * worst) << q;
  }
  // The release cap of 2.5 is passed from about q = 6.24998.
  EXPECT_LT(ShellHeapTrxNoiseEngine::sqrtApprox(6.2499f), 2.5f);
  // The exact root of 6.25 is 2.5, so the small excess of the approximation is enough to pass the
  // cap, while 6.2499 with its root of 2.49998 stays under it.
  EXPECT_GT(ShellHeapTrxNoiseEngine::sqrtApprox(6.25f), 2.5f);
}

// The first call outputs zeros and the engine reports the one hop it delays; every frame's
// recorded merge holds each bin once as a list pick and once as a heap pop.
TEST(ShellHeapTrxNoiseEngine, OneFrameLateWithARecordedMerge) {
  using namespace ploven::common::utils;
  // One hop is fftSize / overlap: 2048 / 4 = 512 and 4096 / 16 = 256. With an overlap of 0 the
  // quotient does not exist and the call throws.
  EXPECT_EQ(ShellHeapTrxNoiseEngine(1.0, 1.0, 2048, 4, true, 2, 0, 4, 0.5).getOutputLatency(), 512.0);
  EXPECT_EQ(ShellHeapTrxNoiseEngine(1.0, 1.0, 4096, 16, true, 3, 0, 5, 0.5).getOutputLatency(), 256.0);
  EXPECT_THROW(ShellHeapTrxNoiseEngine(1.0, 1.0, 64, 0, true, 2, 0, 4, 0.5).getOutputLatency(), ArithmeticError);
  // Quality 6 is refused by the constructor itself, with no further call needed.
  EXPECT_THROW(ShellHeapTrxNoiseEngine(1.0, 1.0, 64, 4, true, 2, 0, 6, 0.5), OutOfRange);

  const int fftSize = 128;
  const int bins = fftSize / 2 + 1;
  ShellHeapTrxNoiseEngine engine(1.5, 1.0 / 1.5, fftSize, 4, true, 2, 1, 4, 0.5);
  engine.setProcessingRange(0, bins);
  engine.startProcessing(Info(2, 44100.0));
  for (int frame = 0; frame < 12; ++frame) {
    Frame f(2, bins);
    band_test::fillScripted(f, frame, 31, false, burstAt(frame));
    engine.process(21, f.mix, f.view());
    if (frame == 0) {
      for (int ch = 0; ch < 2; ++ch) {
        for (int k = 0; k < bins; ++k) {
          ASSERT_EQ(f.channels[ch][k].re, 0.0f);
          ASSERT_EQ(f.channels[ch][k].im, 0.0f);
        }
      }
    }
    std::vector<int> picks(bins, 0);
    std::vector<int> pops(bins, 0);
    for (int e : engine.getGradientOrder()) {
      // The range is checked first because the entry is used as an index just below.
      ASSERT_GE(e, 0);
      ASSERT_LT(e, 2 * bins);
      // An entry below bins is a list pick of that bin, and one from bins upwards is a heap pop of
      // bin e - bins. With 65 bins, 3 is the pick of bin 3 and 70 the pop of bin 5.
      ++(e < bins ? picks[e] : pops[e - bins]);
    }
    for (int k = 0; k < bins; ++k) {
      ASSERT_EQ(picks[k], 1) << "frame " << frame << " bin " << k;
      ASSERT_EQ(pops[k], 1) << "frame " << frame << " bin " << k;
    }
  }
}

// The warm-up falls by one per frame from 2 × overlap, and straight to 0 where a transient
// ends; it never rises again.
TEST(ShellHeapTrxNoiseEngine, WarmUpEndsAfterTwiceTheOverlap) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  const int overlap = 4;
  ShellHeapTrxNoiseEngine engine(1.0, 1.0, fftSize, overlap, true, 2, 0, 4, 0.5);
  engine.setProcessingRange(0, bins);
  engine.startProcessing(Info(1, 44100.0));
  std::vector<bool> transientBefore(bins, false);
  std::vector<int> warmUpBefore(bins, 2 * overlap);
  // Counts from 1 so that the frame number equals the number of calls made. A bin whose transient
  // does not end goes from 8 to 7 after frame 1 and reaches 0 after frame 8; the burst at frame 2
  // falls inside that span.
  for (int frame = 1; frame <= 12; ++frame) {
    Frame f(1, bins);
    band_test::fillScripted(f, frame, 2, false, burstAt(frame));
    engine.process(16, f.mix, f.view());
    for (int k = 0; k < bins; ++k) {
      const bool now = engine.getTransients().test(k);
      const int w = engine.getWarmUp()[static_cast<std::size_t>(k)];
      // The bin was transient after the previous call and is not any more: its warm-up is cut to 0
      // whatever was left. Frames within the transient still count down by one, through the other
      // branch.
      if (transientBefore[k] && !now) {
        EXPECT_EQ(w, 0) << "frame " << frame << " bin " << k;
      } else {
        EXPECT_EQ(w, std::max(0, warmUpBefore[k] - 1)) << "frame " << frame << " bin " << k;
      }
      transientBefore[k] = now;
      warmUpBefore[k] = w;
    }
  }
  // Frame 2 × overlap ends the warm-up everywhere.
  for (int w : engine.getWarmUp()) {
    EXPECT_EQ(w, 0);
  }
}

// A click in a steady tone is reported in the frames that see it rise, the first included; the
// tone alone is never reported after the first frame.
TEST(ShellHeapTrxNoiseEngine, ReportsAClickInASteadyTone) {
  const int firstFrame = 10;
  for (const bool click : {false, true}) {
    SCOPED_TRACE(click);
    ShellHeapTrxNoiseEngine engine(1.0, 1.0, 2048, 4, true, 2, 0, 4, 0.5);
    engine.setProcessingRange(0, 1025);
    engine.startProcessing(Info(1, 44100.0));
    // A click frame of -1 stands for the tone alone. A frame counts as reported when at least one
    // bin is set, since nextSetBit gives a negative value for an empty set.
    const std::vector<bool> reported = band_test::toneClickReports(
        engine, 20, click ? firstFrame : -1,
        [](const ShellHeapTrxNoiseEngine& e) { return e.getTransients().nextSetBit(0) >= 0; });
    // The first frame of a stream is all frequency steps after bin 0 and always reported.
    EXPECT_TRUE(reported[0]);
    for (int f = 1; f < 20; ++f) {
      // Frames 10 and 11 both report: a rise needs no confirmation by a second frame.
      EXPECT_EQ(reported[static_cast<std::size_t>(f)], click && (f == firstFrame || f == firstFrame + 1))
          << "frame " << f;
    }
  }
}

// Up to ratio 1 nothing is randomised: the output is that of the engine with randomisation off.
TEST(ShellHeapTrxNoiseEngine, RandomisesOnlyWhileLengthening) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  for (double ratio : {0.5, 1.0, 2.0}) {
    SCOPED_TRACE(ratio);
    ShellHeapTrxNoiseEngine randomised(ratio, 1.0, fftSize, 4, true, 2, 0, 4, 0.5);
    // Differs from the other engine only in the randomise flag, so any difference in output comes
    // from the randomisation.
    ShellHeapTrxNoiseEngine plain(ratio, 1.0, fftSize, 4, false, 2, 0, 4, 0.5);
    for (ShellHeapTrxNoiseEngine* e : {&randomised, &plain}) {
      e->setProcessingRange(0, bins);
      e->startProcessing(Info(1, 44100.0));
    }
    const bool differs = band_test::runScripted(randomised, 1, bins, 12, 8, 16, burstAt) !=
                         band_test::runScripted(plain, 1, bins, 12, 8, 16, burstAt);
    // Ratio 1.0 belongs to the side without randomisation, so the comparison is strict.
    EXPECT_EQ(differs, ratio > 1.0);
  }
}

TEST(ShellHeapTrxNoiseEngine, RepeatRunsAreBitIdentical) {
  const int fftSize = 128;
  const int bins = fftSize / 2 + 1;
  auto run = [&](ShellHeapTrxNoiseEngine& e) {
    // Restarts the stream on every run; the processing range is set once outside and has to
    // survive the restart.
    e.startProcessing(Info(2, 48000.0));
    return band_test::runScripted(e, 2, bins, 16, 21, 11, burstAt);
  };
  ShellHeapTrxNoiseEngine a(3.2, 0.6666666865348816, fftSize, 16, true, 3, 1, 5, 0.85);
  ShellHeapTrxNoiseEngine b(3.2, 0.6666666865348816, fftSize, 16, true, 3, 1, 5, 0.85);
  a.setProcessingRange(3, 60);
  b.setProcessingRange(3, 60);
  const auto first = run(a);
  EXPECT_EQ(run(b), first);
  // The second run on the same engine shows that startProcessing clears what the first one left
  // behind. At ratio 3.2 with randomisation on, this includes the random sequence, which must
  // start over.
  EXPECT_EQ(run(a), first);
}

TEST(ShellHeapTrxNoiseEngine, FailuresAndAllocations) {
  using namespace ploven::common::utils;
  const int fftSize = 2048;
  const int bins = fftSize / 2 + 1;
  ShellHeapTrxNoiseEngine engine(2.0, 0.6666666865348816, fftSize, 4, true, 2, 0, 4, 0.5);
  Frame f(2, bins);
  EXPECT_THROW(engine.process(256, f.mix, f.view()), NullReference);
  engine.setProcessingRange(0, 255);
  engine.startProcessing(Info(2, 44100.0));
  Frame mono(1, bins);
  // The engine was started for two channels, so a frame with one is refused; the same engine then
  // carries on with stereo frames below.
  EXPECT_THROW(engine.process(256, mono.mix, mono.view()), OutOfRange);
  testing_support::AllocationCounter counter;
  for (int frame = 0; frame < 12; ++frame) {
    // The shift by 2 puts the warm-up burst on the first call and the start of the slow burst on
    // frame 7, so the transient paths are covered too.
    band_test::fillScripted(f, frame, 3, false, burstAt(frame + 2));
    // Reset after the frame is filled, so that only process is counted. The first call after
    // startProcessing is held to zero allocations as well.
    counter.reset();
    engine.process(256, f.mix, f.view());
    EXPECT_EQ(counter.count(), 0u) << "frame " << frame;
  }
}

// Below ratio 0.5, a kick (a click and a low tone) 50 or 30 samples after the centre of the frame
// that first sees it, while the tail of a note before it has faded out just before it: the low
// bins grow 2 to 4 times in that frame, short of the onset gate's factor, and in the next frame,
// whose input hop is half the frame, the tone is placed by time steps. They join the transient of
// their frame once grown twofold, so that the released frame and the next one, which carries it,
// start the low bins with the high ones at the stretched time; left out, both frames spread the
// tone back over their window, 35 to 44 samples ahead of its stretched time.
TEST(ShellHeapTrxNoiseEngine, BelowHalfTheFrameALowBandGrownTwofoldJoinsTheTransientOfItsFrame) {
  for (const LowHit h : {LowHit{50, 40, 0.15, 1.0, 4.3}, LowHit{30, 40, 0.2, 1.0, 4.3}}) {
    for (double sensitivity : {0.5, 1.0}) {
      SCOPED_TRACE(::testing::Message() << "offset " << h.offset << ", sensitivity " << sensitivity);
      const LowHitRun run = runLowHit(h, sensitivity);
      EXPECT_TRUE(run.lowInHitFrame);
      EXPECT_EQ(run.counts.accompanyingBands, 1);
      EXPECT_EQ(run.counts.carriedOnsets, 1);
      // The released hit frame starts the tone at 0.25 × offset (what is left of the tail before it
      // pulls the start a little early), the frame that carries it at 0.25 × (offset − 128).
      EXPECT_NEAR(run.releasedStart, 0.25 * h.offset, 12.0);
      EXPECT_NEAR(run.nextStart, 0.25 * (h.offset - kLowHitHop), 4.0);
    }
  }
}

// Below ratio 0.5, the same hit 10 samples after the end of a louder tail, with a softer click and
// its tone at bin 9: the tail fills the lowest band of the frame before, fades out of the hit's
// frame, and the merge continues its bins by time steps, so that the band, grown far more than
// fourfold, has too few candidates for the band rule. Over its bins less the faded ones it passes
// and joins the transient of its frame: the released frame and the next one, which carries it,
// start the low bins with the high ones at the stretched time; left out, the released frame
// spread the tone 40 samples ahead of its centre.
TEST(ShellHeapTrxNoiseEngine, BelowHalfTheFrameABandOpenedOverAFadingTailJoinsTheTransientOfItsFrame) {
  const LowHit h{50, 188, 0.2, 0.3, 9.3};
  const LowHitRun run = runLowHit(h, 1.0);
  EXPECT_TRUE(run.lowInHitFrame);
  EXPECT_EQ(run.counts.fadingTailBands, 1);
  EXPECT_EQ(run.counts.carriedOnsets, 1);
  EXPECT_NEAR(run.releasedStart, 0.25 * h.offset, 12.0);
  EXPECT_NEAR(run.nextStart, 0.25 * (h.offset - kLowHitHop), 4.0);
}
