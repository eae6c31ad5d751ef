#include "vrex/fourier/ShellHeapTrNoiseEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <cstdint>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "support/TransientSignals.h"
#include "vrex/fourier/BandEngineModel.h"
#include "vrex/fourier/BandTestSupport.h"
#include "vrex/fourier/ShellHeapNoiseEngine.h"

using band_test::Frame;
using band_test::Info;
using band_test::sameBits;
using marlith::math::Cmplx;
using vrex::fourier::ShellHeapNoiseEngine;
using vrex::fourier::ShellHeapTrNoiseEngine;

namespace {

// Broadband bursts that rise over two or three frames, so that the two-frame detector
// confirms them, and one that stands alone.
float burstAt(int frame) {
  switch (frame) {
    case 6:
      return 2.0f;
    case 7:
      return 6.0f;
    case 13:
      return 3.0f;
    case 14:
      return 9.0f;
    case 15:
      return 20.0f;
    case 20:
      return 5.0f;
    default:
      return 0.0f;
  }
}

// A started quality-3 engine of one channel over bins [0, fftSize / 2) at sensitivity 1, with the
// frequency weight of ratios above 1.5, and its model.
struct Quality3 {
  static constexpr double kWeight = 0.6666666865348816;
  ShellHeapTrNoiseEngine engine;
  band_model::Model model;

  Quality3(double ratio, int fftSize)
      : engine(ratio, kWeight, fftSize, 4, false, 0, 3, 1.0),
        model({band_model::Kind::kTransient3, ratio, kWeight, fftSize, 4, false, 0, engine.band().getTonalBoost(),
               engine.band().getNoiseBoost(), 0, fftSize / 2, 1, 44100.0, 1.0}) {
    engine.setProcessingRange(0, fftSize / 2);
    engine.startProcessing(Info(1, 44100.0));
  }
};

// The same below ratio 0.5: at the doubled overlap, the frequency weight of ratios up to 1, over
// every bin.
struct BelowHalf3 {
  static constexpr int kOverlap = 8;
  ShellHeapTrNoiseEngine engine;
  band_model::Model model;

  BelowHalf3(double ratio, int fftSize, double sensitivity = 1.0, double rate = 44100.0)
      : engine(ratio, 1.0, fftSize, kOverlap, false, 0, 3, sensitivity),
        model({band_model::Kind::kTransient3, ratio, 1.0, fftSize, kOverlap, false, 0, engine.band().getTonalBoost(),
               engine.band().getNoiseBoost(), 0, fftSize / 2 + 1, 1, rate, sensitivity}) {
    engine.setProcessingRange(0, fftSize / 2 + 1);
    engine.startProcessing(Info(1, rate));
  }
};

}  // namespace

TEST(ShellHeapTrNoiseEngine, MatchesTheReferenceModelBitForBit) {
  struct Case {
    const char* name;
    double ratio;
    double weight;
    int fftSize;
    int overlap;
    int level;
    int fromBin;
    int toBin;
    int channels;
    double sensitivity;
    bool quantised;
  };
  const Case cases[] = {
      {"ratio 1.5, stereo, default sensitivity", 1.5, 1.0 / 1.5, 32, 4, 0, 0, 16, 2, 0.5, false},
      {"ratio 0.5, sensitive, part of the band", 0.5, 1.0, 64, 4, 1, 4, 30, 1, 1.0, false},
      {"ratio 3, ties", 3.0, 0.6666666865348816, 32, 4, 1, 2, 17, 2, 0.8, true},
      // One bin in nine has no power in the mix: such bins are never candidates.
      {"ratio 0.75, ties and empty bins", 0.75, 1.0, 32, 4, 0, 0, 17, 1, 1.0, true},
      // Long enough frames that the walk back to the onset bridges quiet runs of several samples.
      {"ratio 3.5, 256 samples", 3.5, 1.0 / 3.5, 256, 4, 0, 3, 120, 2, 1.0, false},
      {"ratio 1.25, 256 samples", 1.25, 1.0 / 1.25, 256, 4, 1, 0, 129, 1, 0.5, false},
      // Below ratio 0.5, at the doubled overlap.
      {"ratio 0.3, overlap 8, 256 samples", 0.3, 1.0, 256, 8, 0, 0, 129, 2, 1.0, false},
  };
  int limited = 0;
  int released = 0;
  int carried = 0;
  int releasedLone = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ShellHeapTrNoiseEngine engine(c.ratio, c.weight, c.fftSize, c.overlap, false, c.level, 3, c.sensitivity);
    engine.setProcessingRange(c.fromBin, c.toBin);
    engine.startProcessing(Info(c.channels, 44100.0));
    band_model::Model model({band_model::Kind::kTransient3, c.ratio, c.weight, c.fftSize, c.overlap, false, 0,
                             engine.band().getTonalBoost(), engine.band().getNoiseBoost(), c.fromBin, c.toBin,
                             c.channels, 44100.0, c.sensitivity});
    const int bins = c.fftSize / 2 + 1;
    auto script = [&c](Frame& f, int frame) { band_test::fillScripted(f, frame, 17, c.quantised, burstAt(frame)); };
    // Varying hops whose sum keeps to the ratio, as the analysis's do.
    const std::vector<int> hops = band_test::jitteredHops(static_cast<double>(c.fftSize / c.overlap) / c.ratio, 24);
    EXPECT_TRUE(band_model::matchesModel(engine, model, c.channels, bins, hops, script, [](int) {}));
    EXPECT_GT(model.counts().transientBins, 0);
    EXPECT_GT(model.counts().limitedBins + model.counts().releasedHeldBins, 0);
    limited += model.counts().limitedBins;
    released += model.counts().releasedHeldBins;
    carried += model.counts().carriedLoneBins;
    releasedLone += model.counts().releasedLoneBins;
  }
  // Held frames are limited where the move cannot reach the stretched time, else released.
  EXPECT_GT(limited, 0);
  EXPECT_GT(released, 0);
  // Bands flagged in one frame alone are carried by the next frame, or released in the held one.
  EXPECT_GT(carried, 0);
  EXPECT_GT(releasedLone, 0);
}

// At ratio 2.5 the input hop, 64 / 2.5 samples, is rounded to 25 or 26 with the rounding carried,
// so a frame's input centre lies up to 0.4 samples after or before the time that its output centre
// stands for. The confirmed frame, restarted from its input, and the held frame released with it
// must put a click at one output time, 2.5 × its input time plus the same latency for every
// click; moved by its offset from each frame's own input centre alone, the two copies lay up to
// two samples apart and partly cancelled. Measured by a naive inverse of each output frame, for
// clicks at several offsets, so that the frames meet every lag.
TEST(ShellHeapTrNoiseEngine, FramesCarryingAClickPutItAtItsStretchedTimeAtAFractionalHop) {
  const int fftSize = 256;
  const int outputHop = 64;
  const double ratio = 2.5;
  const int frames = 70;
  const std::vector<int> hops = band_test::carriedHops(outputHop / ratio, frames);
  std::vector<double> latencies;
  int released = 0;
  for (const int clickAt : {800, 808, 816, 824, 832}) {
    SCOPED_TRACE(clickAt);
    Quality3 q3(ratio, fftSize);
    const std::vector<double> times =
        band_model::clickTimesThrough(q3.engine, q3.model, hops, fftSize, outputHop, clickAt);
    released += q3.model.counts().releasedHeldBins;
    ASSERT_GE(times.size(), 2u);
    for (const double t : times) {
      EXPECT_NEAR(t, times.front(), 0.35);
    }
    latencies.push_back(times.front() - ratio * clickAt);
  }
  EXPECT_GT(released, 0);
  for (const double latency : latencies) {
    EXPECT_NEAR(latency, latencies.front(), 0.35);
  }
}

// Below ratio 0.5 a click that only one frame flags (its window is too weak at the click in the
// frame before) is carried by the next frame, where it lies near the start. The held frame is
// released at the click's stretched time; the carrying frame, whose move to that time exceeds the
// quarter-frame clamp, must land it there too: held back by the clamp, its copy came out early of
// the held frame's by what the clamp cut, and at a drum's low tone the two cancelled.
TEST(ShellHeapTrNoiseEngine, BelowHalfBothFramesOfALoneClickPutItAtOneTime) {
  const int fftSize = 256;
  const int outputHop = fftSize / BelowHalf3::kOverlap;
  const double ratio = 0.27;
  const int frames = 40;
  const std::vector<int> hops = band_test::carriedHops(outputHop / ratio, frames);
  int checked = 0;
  for (int clickAt = 2000; clickAt < 2120; clickAt += 4) {
    SCOPED_TRACE(clickAt);
    BelowHalf3 q3(ratio, fftSize);
    // The frame whose move went past the clamps; -1 for none.
    int carrying = -1;
    int pastClamps = 0;
    const std::vector<band_test::ClickPlace> places =
        band_model::clickPlacesThrough(q3.engine, q3.model, hops, fftSize, clickAt, [&](int frame) {
          if (q3.model.counts().loneMovesPastClamps > pastClamps) {
            pastClamps = q3.model.counts().loneMovesPastClamps;
            carrying = frame;
          }
        });
    if (carrying < 1 || carrying + 1 >= frames) {
      continue;
    }
    // Each call puts out the frame before it: the held frame comes out in the carrying frame's
    // call, the carrying frame one call later, one output hop on.
    const double held = places[static_cast<std::size_t>(carrying)].offset;
    const double carried = places[static_cast<std::size_t>(carrying + 1)].offset + outputHop;
    EXPECT_NEAR(carried, held, 0.5);
    ++checked;
  }
  EXPECT_GE(checked, 3);
}

// Above ratio 2 a transient under way is followed past the frame centre while the frame can still
// land its onset at the stretched time: real frames of a decaying noise burst, whose onset moves
// back by one input hop a frame, through the engine and the model.
TEST(ShellHeapTrNoiseEngine, FollowsABurstPastTheCentreWhileItsOnsetIsInReach) {
  const int fftSize = 256;
  const int bins = fftSize / 2 + 1;
  std::vector<double> x(2400, 0.0);
  band_test::TestRandom noise(5u);
  for (std::size_t j = 0; j < x.size(); ++j) {
    x[j] = 1e-4 * noise.uniform();
  }
  for (const int at : {700, 1400}) {
    for (int j = 0; j < 600; ++j) {
      x[static_cast<std::size_t>(at + j)] += 0.5 * std::exp(-j / 60.0) * noise.uniform();
    }
  }
  for (const double ratio : {3.0, 4.0}) {
    SCOPED_TRACE(ratio);
    const double nominal = static_cast<double>(fftSize / 4) / ratio;
    const int frames = static_cast<int>(2000.0 / nominal);
    const std::vector<int> hops = band_test::carriedHops(nominal, frames);
    const auto spectra = band_test::hannSpectra(x, fftSize, hops);
    Quality3 q3(ratio, fftSize);
    ShellHeapTrNoiseEngine& engine = q3.engine;
    band_model::Model& model = q3.model;
    auto script = [&spectra](Frame& f, int frame) {
      f.channels[0] = spectra[static_cast<std::size_t>(frame)];
      f.sumMix();
    };
    EXPECT_TRUE(band_model::matchesModel(engine, model, 1, bins, hops, script, [](int) {}));
    EXPECT_GT(model.counts().followedPastCentre, 0);
  }
}

// Below ratio 0.5 the input hop is at most half the frame, so the frame after a transient frame
// still holds the onset, before its centre. Of a tone that starts with a click, that frame holds
// most; it starts it at its stretched time, ratio × its offset, by reproducing its input moved,
// like the transient frame; left to the plain steps, it spread the tone back over the start of its
// window. Clicks at several offsets to the frames, through the engine and the model.
TEST(ShellHeapTrNoiseEngine, BelowHalfTheFrameAfterATransientFrameStartsItAtItsStretchedTime) {
  const int fftSize = 256;
  const int bins = fftSize / 2 + 1;
  const double ratio = 0.45;
  const int frames = 40;
  const std::vector<int> hops =
      band_test::carriedHops(static_cast<double>(fftSize / BelowHalf3::kOverlap) / ratio, frames);
  int checked = 0;
  int carried = 0;
  for (const long clickAt : {1600L, 1620L, 1640L, 1660L, 1680L}) {
    SCOPED_TRACE(clickAt);
    std::vector<double> x = band_test::toneWithClick(static_cast<std::size_t>(frames * 72 + fftSize), fftSize, 0.0, -1, 0.0);
    x[static_cast<std::size_t>(clickAt)] += 2.0;
    for (std::size_t i = static_cast<std::size_t>(clickAt); i < x.size(); ++i) {
      x[i] += 0.8 * std::sin(2.0 * M_PI * 20.3 * static_cast<double>(i - static_cast<std::size_t>(clickAt)) / fftSize);
    }
    const auto spectra = band_test::hannSpectra(x, fftSize, hops);
    BelowHalf3 q3(ratio, fftSize);
    ShellHeapTrNoiseEngine& engine = q3.engine;
    band_model::Model& model = q3.model;
    Frame* current = nullptr;
    std::vector<int> starts(frames, 0);
    std::vector<bool> transient(frames, false);
    EXPECT_TRUE(band_model::matchesModel(
        engine, model, 1, bins, hops,
        [&](Frame& f, int frame) {
          f.channels[0] = spectra[static_cast<std::size_t>(frame)];
          f.sumMix();
          current = &f;
        },
        [&](int frame) {
          starts[static_cast<std::size_t>(frame)] = band_test::outputStart(current->channels[0], fftSize, 0, bins);
          transient[static_cast<std::size_t>(frame)] = engine.getTransients()->nextSetBit(0) >= 0;
        }));
    carried += model.counts().carriedOnsets3;
    // Frame centres in the input.
    std::vector<long> centres(frames, fftSize / 2);
    for (int f = 1; f < frames; ++f) {
      centres[static_cast<std::size_t>(f)] = centres[static_cast<std::size_t>(f - 1)] + hops[static_cast<std::size_t>(f)];
    }
    // The first transient frame that holds the click, and the frame after it.
    int first = 0;
    while (first < frames - 2 && !(transient[static_cast<std::size_t>(first)] &&
                                   std::labs(clickAt - centres[static_cast<std::size_t>(first)]) < fftSize / 2)) {
      ++first;
    }
    ASSERT_LT(first, frames - 2);
    const double offset = static_cast<double>(clickAt - centres[static_cast<std::size_t>(first + 1)]);
    if (offset < 0.0 && offset > -0.5 * fftSize && !transient[static_cast<std::size_t>(first + 1)]) {
      // Each frame comes out one call later.
      EXPECT_NEAR(starts[static_cast<std::size_t>(first + 2)], ratio * offset, 1.5);
      ++checked;
    }
  }
  EXPECT_GE(checked, 3);
  EXPECT_GE(carried, checked);
}

namespace {

// Twelve hits 0.3 s apart at 11.025 kHz whose offsets to the frame grid walk by 37 samples.
std::vector<long> walkingHits() {
  std::vector<long> hits;
  for (long i = 0; i < 12; ++i) {
    hits.push_back(2205 + i * 3345);
  }
  return hits;
}

// Hits of one drum at the given times (samples), synthesised at the rate of the lowest pyramid
// level of quality 3 (44.1 kHz decimated by 4) over a -70 dBFS floor, framed as that level frames
// them (1024 samples, output hop 256) at `ratio`, through an engine at sensitivity 0.5 and its
// model, bit for bit. Returns the transient bins after each frame.
std::vector<marlith::structs::BitSet> lowLevelHits(testing_support::Drum drum, const std::vector<long>& hits,
                                                   double ratio, band_model::Model*& model,
                                                   std::unique_ptr<band_model::Model>& owner) {
  const int fftSize = 1024;
  const double rate = 11025.0;
  std::vector<float> x(static_cast<std::size_t>(hits.back() + static_cast<long>(0.6 * rate)), 0.0f);
  testing_support::Noise noise{99u};
  for (const long at : hits) {
    testing_support::addDrum(x, rate, at, drum, noise);
  }
  testing_support::addFloor(x, -70.0);
  const double weight = ratio > 1.5 ? std::max(1.0 / ratio, 0.6666666865348816) : 1.0 / ratio;
  ShellHeapTrNoiseEngine engine(ratio, weight, fftSize, 4, false, 0, 3, 0.5);
  engine.setProcessingRange(0, 244);
  engine.startProcessing(Info(1, 44100.0));
  owner = std::make_unique<band_model::Model>(
      band_model::Config{band_model::Kind::kTransient3, ratio, weight, fftSize, 4, false, 0,
                         engine.band().getTonalBoost(), engine.band().getNoiseBoost(), 0, 244, 1, 44100.0, 0.5});
  model = owner.get();
  const double nominal = static_cast<double>(fftSize / 4) / ratio;
  const int frames = static_cast<int>((static_cast<double>(x.size()) - fftSize) / nominal) - 1;
  const std::vector<int> hops = band_test::carriedHops(nominal, frames);
  const auto spectra = band_test::hannSpectra(std::vector<double>(x.begin(), x.end()), fftSize, hops);
  std::vector<marlith::structs::BitSet> transients;
  EXPECT_TRUE(band_model::matchesModel(
      engine, *model, 1, fftSize / 2 + 1, hops,
      [&spectra](Frame& f, int frame) {
        f.channels[0] = spectra[static_cast<std::size_t>(frame)];
        f.sumMix();
      },
      [&](int) { transients.push_back(*engine.getTransients()); }));
  return transients;
}

}  // namespace

// Up to ratio 2 a transient ends in one frame: the frame after a snare's release held its onset
// just before its centre, and the detector confirmed its mid band there but no longer its low
// band, whose tone went through the plain steps while the mid band's onset, read alone, came out
// early. While some of its bins are confirmed, every bin of the transient under way goes on.
TEST(ShellHeapTrNoiseEngine, ATransientEndsWholeUpToRatio2) {
  for (const double ratio : {1.75, 1.9}) {
    SCOPED_TRACE(ratio);
    band_model::Model* model = nullptr;
    std::unique_ptr<band_model::Model> owner;
    const std::vector<long> hits = walkingHits();
    const auto transients = lowLevelHits(testing_support::Drum::kSnare, hits, ratio, model, owner);
    int partEnded = 0;
    for (std::size_t f = 1; f < transients.size(); ++f) {
      marlith::structs::BitSet ended(transients[f].size());
      ended.assignDifference(transients[f - 1], transients[f]);
      const int previous = transients[f - 1].count(0, transients[f].size());
      const int endedCount = ended.count(0, ended.size());
      partEnded += endedCount > 0 && endedCount < previous ? 1 : 0;
    }
    EXPECT_EQ(partEnded, 0);
    EXPECT_GT(model->counts().keptWhole, 0);
  }
}

// Below ratio 1 the frame after the one that first read a hit's onset sees it an input hop nearer
// the start of its window, which weakens the start of the burst there; its own walk back stopped
// inside the burst, and both it and the held frame released with it moved the attack early. Where
// its read lies more than a quiet run later than the held frame's one hop on, it takes that one.
// Hi-hats and snares at offsets that walk over the frame grid, through the engine and the model.
TEST(ShellHeapTrNoiseEngine, BelowRatio1AnOnsetReadLateGivesWayToTheHeldFramesRead) {
  int lone = 0;
  int goneOn = 0;
  struct Case {
    testing_support::Drum drum;
    double ratio;
  };
  for (const Case& c : {Case{testing_support::Drum::kHat, 0.71}, Case{testing_support::Drum::kSnare, 0.56}}) {
    SCOPED_TRACE(c.ratio);
    band_model::Model* model = nullptr;
    std::unique_ptr<band_model::Model> owner;
    const std::vector<long> hits = walkingHits();
    lowLevelHits(c.drum, hits, c.ratio, model, owner);
    lone += model->counts().earlierLoneOnsets3;
    goneOn += model->counts().earlierOnsetsGoneOn3;
  }
  // Of lone flags carried on, and of a transient going on from the last frame.
  EXPECT_GT(lone, 0);
  EXPECT_GT(goneOn, 0);
}

// Just above ratio 0.5 a hi-hat's lower bins can be flagged alone in the frame after the one that
// confirmed its upper bins, and the held frame reads their onset late, inside the burst; the
// hit's own read, one hop on, then lies just before the carrying frame's start. Released with the
// late read, the held frame moved the attack early (the mid band 6.3 ms at 44.1 kHz, ratio 0.53).
TEST(ShellHeapTrNoiseEngine, JustAboveRatioHalfCarriedLoneFlagsTakeTheHitsReadFromBeforeTheFrame) {
  int beforeStart = 0;
  for (const double ratio : {0.53, 0.56}) {
    SCOPED_TRACE(ratio);
    band_model::Model* model = nullptr;
    std::unique_ptr<band_model::Model> owner;
    const std::vector<long> hits = walkingHits();
    lowLevelHits(testing_support::Drum::kHat, hits, ratio, model, owner);
    beforeStart += model->counts().earlierOnsetsBeforeStart3;
  }
  EXPECT_GT(beforeStart, 0);
}

// Above ratio 2 a kick 0.44 s after another one comes in while the earlier one's tail fades, so
// its lowest band never grows fourfold from one hop to the next and the onset gate keeps it shut;
// it went through the plain steps and its attack came out 9 ms late. Grown fourfold over its power
// before the transient began, it joins the transient under way.
TEST(ShellHeapTrNoiseEngine, AKickOnATailTakesItsLowestBandAlongAboveRatio2) {
  band_model::Model* model = nullptr;
  std::unique_ptr<band_model::Model> owner;
  const auto transients = lowLevelHits(testing_support::Drum::kKick, {2205, 7056}, 3.25, model, owner);
  // The frames of the second kick: its onset, at 0.64 s, lies in their windows.
  const double nominal = 256.0 / 3.25;
  const int first = static_cast<int>((0.64 * 11025.0 - 1024.0) / nominal);
  const int last = static_cast<int>((0.64 * 11025.0) / nominal) + 1;
  int lowest = 0;
  for (int f = first; f <= last && f < static_cast<int>(transients.size()); ++f) {
    lowest += transients[static_cast<std::size_t>(f)].count(0, 24) > 0 ? 1 : 0;
  }
  EXPECT_GT(lowest, 0) << "frames in which the kick's lowest band is transient";
  EXPECT_GT(model->counts().joinedBands, 0);
}

// Without a confirmed transient (a threshold of 1 flags nothing) the engine is the quality-3
// noise engine, one call late: the first call outputs zeros.
TEST(ShellHeapTrNoiseEngine, IsTheNoiseEngineDelayedByOneFrame) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  ShellHeapTrNoiseEngine delayed(1.3, 1.0 / 1.3, fftSize, 4, true, 1, 5, 0.0);
  ShellHeapNoiseEngine direct(1.3, 1.0 / 1.3, fftSize, 4, false, 2, 1, 3);
  delayed.setProcessingRange(3, 28);
  direct.setProcessingRange(3, 28);
  delayed.startProcessing(Info(2, 44100.0));
  direct.startProcessing(Info(2, 44100.0));
  std::vector<std::vector<Cmplx>> previous;
  for (int frame = 0; frame < 12; ++frame) {
    Frame a(2, bins);
    Frame b(2, bins);
    band_test::fillScripted(a, frame, 4, false, burstAt(frame));
    band_test::fillScripted(b, frame, 4, false, burstAt(frame));
    delayed.process(13, a.mix, a.view());
    direct.process(13, b.mix, b.view());
    for (int ch = 0; ch < 2; ++ch) {
      for (int k = 0; k < bins; ++k) {
        if (frame == 0) {
          // The zero held frame, back from the normalised form: zeros, some of them negative.
          ASSERT_EQ(a.channels[ch][k].re, 0.0f) << "channel " << ch << " bin " << k;
          ASSERT_EQ(a.channels[ch][k].im, 0.0f) << "channel " << ch << " bin " << k;
        } else {
          ASSERT_TRUE(sameBits(a.channels[ch][k], previous[ch][k]))
              << "frame " << frame << " channel " << ch << " bin " << k;
        }
      }
    }
    EXPECT_EQ(delayed.getTransients()->nextSetBit(0), -1);
    previous = b.channels;
  }
}

// Bins without power in the mix all tie, so the heap places them by frequency steps; they are
// not candidates. Digital silence, and stereo whose channels cancel in the mix, are therefore
// never confirmed as transient, and the output is the noise engine's, one call late, instead
// of being held at the silent first frame.
TEST(ShellHeapTrNoiseEngine, FramesWithoutMixPowerAreNoTransient) {
  const int fftSize = 64;
  const int bins = fftSize / 2 + 1;
  for (const bool antiPhase : {false, true}) {
    SCOPED_TRACE(antiPhase ? "anti-phase stereo" : "digital silence");
    auto fill = [antiPhase](Frame& f, int frame) {
      if (antiPhase) {
        band_test::fillScripted(f, frame, 9, false, burstAt(frame));
        for (int k = 0; k < bins; ++k) {
          f.channels[1][k] = Cmplx(-f.channels[0][k].re, -f.channels[0][k].im);
        }
        f.sumMix();
      }
    };
    ShellHeapTrNoiseEngine delayed(1.5, 1.0 / 1.5, fftSize, 4, false, 0, 3, 1.0);
    ShellHeapNoiseEngine direct(1.5, 1.0 / 1.5, fftSize, 4, false, 2, 0, 3);
    delayed.setProcessingRange(0, bins);
    direct.setProcessingRange(0, bins);
    delayed.startProcessing(Info(2, 44100.0));
    direct.startProcessing(Info(2, 44100.0));
    std::vector<std::vector<Cmplx>> previous;
    double energy = 0.0;
    for (int frame = 0; frame < 12; ++frame) {
      Frame a(2, bins);
      Frame b(2, bins);
      fill(a, frame);
      fill(b, frame);
      for (const Cmplx& m : a.mix) {
        ASSERT_EQ(m.re * m.re + m.im * m.im, 0.0f);
      }
      delayed.process(13, a.mix, a.view());
      direct.process(13, b.mix, b.view());
      EXPECT_EQ(delayed.getTransients()->nextSetBit(0), -1) << "frame " << frame;
      for (int k = 0; frame > 0 && k < bins; ++k) {
        for (int ch = 0; ch < 2; ++ch) {
          ASSERT_TRUE(sameBits(a.channels[ch][k], previous[ch][k]))
              << "frame " << frame << " channel " << ch << " bin " << k;
        }
        ASSERT_EQ(a.channels[1][k].re, -a.channels[0][k].re);
        ASSERT_EQ(a.channels[1][k].im, -a.channels[0][k].im);
        energy += static_cast<double>(a.channels[0][k].re) * a.channels[0][k].re +
                  static_cast<double>(a.channels[0][k].im) * a.channels[0][k].im;
      }
      previous = b.channels;
    }
    if (antiPhase) {
      // The channels come through at their level: gains near 1 on magnitudes of 0.05 to 1.
      EXPECT_GT(energy, 11.0 * bins * 0.05 * 0.05);
    } else {
      EXPECT_EQ(energy, 0.0);
    }
  }
}

// A click in a steady 1 kHz tone is confirmed in the second frame that sees it rise; the tone
// alone never is.
TEST(ShellHeapTrNoiseEngine, ConfirmsAClickInASteadyTone) {
  const int firstFrame = 10;
  for (const bool click : {false, true}) {
    SCOPED_TRACE(click);
    ShellHeapTrNoiseEngine engine(1.0, 1.0, 2048, 4, false, 0, 3, 0.5);
    engine.setProcessingRange(0, 1025);
    engine.startProcessing(Info(1, 44100.0));
    const std::vector<bool> reported = band_test::toneClickReports(
        engine, 20, click ? firstFrame : -1,
        [](const ShellHeapTrNoiseEngine& e) { return e.getTransients()->nextSetBit(0) >= 0; });
    for (int f = 0; f < 20; ++f) {
      EXPECT_EQ(reported[static_cast<std::size_t>(f)], click && f == firstFrame + 1) << "frame " << f;
    }
  }
}

// Without a noise floor the skirt that the window spreads around the tone is all frequency
// steps, frame after frame, so the band rule flags the tone's bands in most frames; they start
// no transient, as their power does not grow. Past the first window (the start of the stream
// grows from nothing and may be confirmed) only the click is.
TEST(ShellHeapTrNoiseEngine, ConfirmsAClickOnACleanToneButNotTheTone) {
  const int firstFrame = 12;
  for (const double sensitivity : {0.5, 1.0}) {
    for (const bool click : {false, true}) {
      SCOPED_TRACE(testing::Message() << "sensitivity " << sensitivity << (click ? ", click" : ", tone alone"));
      ShellHeapTrNoiseEngine engine(1.0, 1.0, 2048, 4, false, 0, 3, sensitivity);
      engine.setProcessingRange(0, 1025);
      engine.startProcessing(Info(1, 44100.0));
      const std::vector<bool> reported = band_test::toneClickReports(
          engine, 40, click ? firstFrame : -1,
          [](const ShellHeapTrNoiseEngine& e) { return e.getTransients()->nextSetBit(0) >= 0; }, 0.0);
      for (int f = 4; f < 40; ++f) {
        const bool expected = click && f == firstFrame + 1;
        EXPECT_EQ(reported[static_cast<std::size_t>(f)], expected) << "frame " << f;
      }
    }
  }
}

TEST(ShellHeapTrNoiseEngine, LatencyGainsAndFailures) {
  using namespace ploven::common::utils;
  EXPECT_EQ(ShellHeapTrNoiseEngine(1.0, 1.0, 2048, 4, false, 0, 3, 0.5).getOutputLatency(), 512.0);
  EXPECT_EQ(ShellHeapTrNoiseEngine(1.0, 1.0, 64, 16, false, 0, 3, 0.5).getOutputLatency(), 4.0);
  EXPECT_EQ(ShellHeapTrNoiseEngine(1.0, 1.0, 100, 3, false, 0, 3, 0.5).getOutputLatency(), 33.0);
  EXPECT_THROW(ShellHeapTrNoiseEngine(1.0, 1.0, 64, 0, false, 0, 3, 0.5).getOutputLatency(), ArithmeticError);

  // The quality argument is not used: the gains are those of the quality-3 tables.
  ShellHeapTrNoiseEngine q5(2.0, 1.0, 64, 4, true, 1, 5, 0.5);
  ShellHeapTrNoiseEngine q9(2.0, 1.0, 64, 4, true, 1, 9, 0.5);
  ShellHeapNoiseEngine q3(2.0, 1.0, 64, 4, false, 2, 1, 3);
  EXPECT_EQ(q5.band().getTonalBoost(), q3.band().getTonalBoost());
  EXPECT_EQ(q9.band().getNoiseBoost(), q3.band().getNoiseBoost());
  EXPECT_FALSE(q5.band().isRandomize());
  EXPECT_THROW(ShellHeapTrNoiseEngine(2.0, 1.0, 64, 4, false, 2, 3, 0.5), OutOfRange);

  const int bins = 33;
  ShellHeapTrNoiseEngine engine(1.0, 1.0, 64, 4, false, 0, 3, 0.5);
  Frame mono(1, bins);
  EXPECT_EQ(engine.getTransients(), nullptr);
  EXPECT_THROW(engine.process(16, mono.mix, mono.view()), NullReference);
  engine.setProcessingRange(0, bins);
  engine.startProcessing(Info(2, 44100.0));
  EXPECT_THROW(engine.process(16, mono.mix, mono.view()), OutOfRange);
  Frame stereo(2, bins);
  engine.process(16, stereo.mix, stereo.view());
}

TEST(ShellHeapTrNoiseEngine, ProcessAllocatesNothing) {
  const int fftSize = 2048;
  const int bins = fftSize / 2 + 1;
  ShellHeapTrNoiseEngine engine(1.5, 1.0 / 1.5, fftSize, 4, false, 1, 3, 0.5);
  engine.setProcessingRange(80, bins - 1);
  engine.startProcessing(Info(2, 44100.0));
  Frame f(2, bins);
  band_test::fillScripted(f, 0, 3, false, 0.0f);
  engine.process(341, f.mix, f.view());
  testing_support::AllocationCounter counter;
  for (int frame = 1; frame < 6; ++frame) {
    band_test::fillScripted(f, frame, 3, false, burstAt(frame + 5));
    counter.reset();
    engine.process(341, f.mix, f.view());
    EXPECT_EQ(counter.count(), 0u) << "frame " << frame;
  }
}

// Below ratio 0.5 two frames read the onset of one hit, one input hop apart. A noise burst whose
// envelope dips after its attack and peaks past the dip stops the walk back from its peak at the
// dip in one of them: read so, late, the hit's bands went out early, a snare's mid band by 11 ms.
// The earlier reading holds, in the frame after a transient frame (bursts at many offsets to the
// frames) and in the held frame of lone flags carried alone (snares at a quarter of 48 kHz, the
// lowest level's rate). Through the engine and the model.
TEST(ShellHeapTrNoiseEngine, BelowHalfOneHitKeepsTheEarlierOfItsOnsetReadings) {
  auto run = [](BelowHalf3& q3, const std::vector<double>& x, int fftSize, double ratio) {
    const double nominal = static_cast<double>(fftSize / BelowHalf3::kOverlap) / ratio;
    const double span = static_cast<double>(x.size()) - static_cast<double>(fftSize);
    const int frames = static_cast<int>(span / nominal) - 1;
    const std::vector<int> hops = band_test::carriedHops(nominal, frames);
    const auto spectra = band_test::hannSpectra(x, fftSize, hops);
    auto script = [&spectra](Frame& f, int frame) {
      f.channels[0] = spectra[static_cast<std::size_t>(frame)];
      f.sumMix();
    };
    return band_model::matchesModel(q3.engine, q3.model, 1, fftSize / 2 + 1, hops, script, [](int) {});
  };
  int earlier = 0;
  for (const double ratio : {0.38, 0.43}) {
    SCOPED_TRACE(ratio);
    for (int at = 1500; at < 1700; at += 9) {
      SCOPED_TRACE(at);
      std::vector<double> x(5600, 0.0);
      band_test::TestRandom noise(static_cast<uint32_t>(at));
      for (double& v : x) {
        v = 1e-4 * noise.uniform();
      }
      // Attack, a dip, then the louder body of the burst, darker than its attack.
      double dark = 0.0;
      for (int j = 0; j < 400; ++j) {
        const double level = j < 24 ? 0.5 : j < 40 ? 0.01 : 0.9 * std::exp(-(j - 40) / 90.0);
        const double v = noise.uniform();
        dark = 0.7 * dark + 0.3 * v;
        x[static_cast<std::size_t>(at + j)] += level * (j < 24 ? v : dark);
      }
      BelowHalf3 q3(ratio, 256);
      EXPECT_TRUE(run(q3, x, 256, ratio));
      earlier += q3.model.counts().earlierOnsetsGoneOn3;
    }
  }
  EXPECT_GT(earlier, 0);

  const testing_support::Signal snares =
      testing_support::drumAlone(48000.0, testing_support::Drum::kSnare, "snare", 16);
  std::vector<double> x(snares.samples.size() / 4);
  for (std::size_t j = 0; j < x.size(); ++j) {
    const float* four = &snares.samples[4 * j];
    x[j] = 0.25 * (static_cast<double>(four[0]) + four[1] + four[2] + four[3]);
  }
  BelowHalf3 q3(0.38, 1024, 0.5, 48000.0);
  EXPECT_TRUE(run(q3, x, 1024, 0.38));
  EXPECT_GT(q3.model.counts().alignedHeldOnsets, 0);
}
