// Where transients land, measured from outside through the exported functions (this test links
// the shared library alone): every band of a hit at ratio × its input time, at many offsets to
// the levels' frame grids, and no click lost between frames at the lowest ratios. The bands are
// taken with an independent zero-phase band-pass and envelope (tests/support), not the engines'
// own numbers.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

#include "support/CApiStretch.h"
#include "support/SignalMeasures.h"
#include "support/TransientSignals.h"

namespace {

using testing_support::Signal;

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

enum class Source { kPulses, kKick, kSnare, kHat, kPattern };

struct TimingCase {
  Source source;
  float rate;
  int quality;
  double ratio;
  float sensitivity;
  // Hits of a drum alone; more of them meet the frame grids at more offsets.
  int hits = 6;
};

// Keeps gtest from printing a case as raw bytes (padding included) in the test list.
void PrintTo(const TimingCase& c, std::ostream* os) {
  static constexpr const char* kNames[] = {"pulses", "kick", "snare", "hi-hat", "pattern"};
  *os << kNames[static_cast<int>(c.source)] << ", " << c.rate << " Hz, quality " << c.quality << ", ratio " << c.ratio
      << ", sensitivity " << c.sensitivity << ", " << c.hits << " hits";
}

Signal signalOf(const TimingCase& c) {
  switch (c.source) {
    case Source::kPulses:
      return testing_support::pulses(c.rate, 8, 0.4);
    case Source::kKick:
      return testing_support::drumAlone(c.rate, testing_support::Drum::kKick, "kick", c.hits);
    case Source::kSnare:
      return testing_support::drumAlone(c.rate, testing_support::Drum::kSnare, "snare", c.hits);
    case Source::kHat:
      return testing_support::drumAlone(c.rate, testing_support::Drum::kHat, "hihat", c.hits);
    case Source::kPattern:
      break;
  }
  return testing_support::pattern(c.rate);
}

class CVeltraTransientTimingTest : public testing::TestWithParam<TimingCase> {};

// Per event, each band's onset against where it should be (ratio × input time, plus the band's own
// distance from the event in the input): the bands of one hit land together (spread at most 2 ms
// in the median and 5 ms at worst) and none more than 3 ms early.
TEST_P(CVeltraTransientTimingTest, EveryBandOfAHitLandsAtItsStretchedTime) {
  const TimingCase c = GetParam();
  const Signal s = signalOf(c);
  bool ok = false;
  const std::vector<float> out = testing_support::stretchMono(s.samples, c.rate, c.ratio, c.quality, c.sensitivity, &ok);
  ASSERT_TRUE(ok);
  const auto in = testing_support::timingEnvelopes(s.samples, c.rate);
  const auto outEnvelopes = testing_support::timingEnvelopes(out, c.rate);
  const long outBefore = std::min(static_cast<long>(0.03 * c.rate), static_cast<long>(0.2 * c.ratio * c.rate));
  const long outAfter = std::min(static_cast<long>(0.06 * c.rate), static_cast<long>(0.2 * c.ratio * c.rate));
  std::vector<double> spreads;
  int measuredBands = 0;
  for (long e : s.events) {
    SCOPED_TRACE(testing::Message() << "event at " << e);
    const testing_support::EventTiming t =
        testing_support::eventTiming(in, outEnvelopes, c.rate, c.ratio, e, s.before, s.after, outBefore, outAfter);
    for (int b = 0; b < testing_support::kTimingBandCount; ++b) {
      measuredBands += t.valid[b] ? 1 : 0;
    }
    spreads.push_back(t.spread());
    EXPECT_LE(t.spread(), 5.0) << "ms between the earliest and the latest band";
    EXPECT_GE(t.earliest(), -3.0) << "ms before the ideal time";
  }
  // Every band of every pulse, snare and pattern beat, the two upper bands of every hi-hat, the
  // low band at least of every kick.
  const int bandsPerEvent = c.source == Source::kKick ? 1 : (c.source == Source::kHat ? 2 : 3);
  EXPECT_GE(measuredBands, static_cast<int>(s.events.size()) * bandsPerEvent);
  EXPECT_LE(median(spreads), 2.0);
}

INSTANTIATE_TEST_SUITE_P(
    Table, CVeltraTransientTimingTest,
    testing::Values(TimingCase{Source::kPulses, 44100.0f, 3, 0.5, 0.5f}, TimingCase{Source::kPulses, 44100.0f, 3, 2.0, 0.5f},
                    TimingCase{Source::kPulses, 48000.0f, 3, 1.5, 1.0f}, TimingCase{Source::kPulses, 44100.0f, 4, 0.5, 0.5f},
                    TimingCase{Source::kPulses, 48000.0f, 4, 4.0, 0.5f}, TimingCase{Source::kPulses, 48000.0f, 4, 0.8, 1.0f},
                    TimingCase{Source::kPulses, 44100.0f, 5, 2.0, 0.5f}, TimingCase{Source::kPulses, 48000.0f, 5, 0.25, 0.5f},
                    TimingCase{Source::kKick, 44100.0f, 3, 2.0, 0.5f}, TimingCase{Source::kKick, 44100.0f, 3, 1.25, 0.5f},
                    TimingCase{Source::kKick, 44100.0f, 3, 4.0, 1.0f}, TimingCase{Source::kKick, 44100.0f, 4, 0.5, 0.5f},
                    TimingCase{Source::kKick, 48000.0f, 5, 0.5, 1.0f}, TimingCase{Source::kPattern, 44100.0f, 5, 0.5, 0.5f},
                    // High ratios, where a short input hop hid the onset from the longest level and
                    // the bursts' releases came far from their onsets.
                    TimingCase{Source::kPulses, 44100.0f, 5, 4.0, 0.5f}, TimingCase{Source::kHat, 48000.0f, 5, 3.0, 1.0f},
                    TimingCase{Source::kKick, 44100.0f, 5, 3.0, 0.5f}, TimingCase{Source::kSnare, 44100.0f, 4, 3.0, 0.5f},
                    TimingCase{Source::kHat, 44100.0f, 5, 4.0, 1.0f}, TimingCase{Source::kPattern, 44100.0f, 4, 4.0, 0.5f},
                    // Quality 3 above ratio 2, where the last frame that reset a burst had its onset
                    // far after its centre and the attack came out early.
                    TimingCase{Source::kSnare, 48000.0f, 3, 4.0, 0.5f}, TimingCase{Source::kPattern, 44100.0f, 3, 4.0, 0.5f},
                    TimingCase{Source::kSnare, 44100.0f, 3, 3.0, 1.0f},
                    // Quality 3 at ratios 0.25 and 0.5, where the input hop is half a frame: a hit
                    // flagged in one frame alone was never confirmed and its low band went out early,
                    // and a burst's noise ended the walk back to its onset inside the burst.
                    TimingCase{Source::kSnare, 44100.0f, 3, 0.25, 0.5f}, TimingCase{Source::kKick, 48000.0f, 3, 0.25, 1.0f},
                    TimingCase{Source::kHat, 44100.0f, 3, 0.25, 1.0f}, TimingCase{Source::kPattern, 44100.0f, 3, 0.5, 1.0f},
                    TimingCase{Source::kSnare, 48000.0f, 3, 0.5, 0.5f},
                    // Quality 3 at ratios 3 and 4, where the frames just after a hit's onset left it
                    // to the plain steps and its low band came out weak and late, or early.
                    TimingCase{Source::kSnare, 44100.0f, 3, 3.0, 0.5f}, TimingCase{Source::kKick, 48000.0f, 3, 4.0, 0.5f},
                    TimingCase{Source::kPattern, 48000.0f, 3, 3.0, 0.5f}));

// Quality 5, which read a snare's onset through a window twice as long as the one it analyses
// with, and released the burst's upper bands early.
INSTANTIATE_TEST_SUITE_P(ShrunkWindow, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kSnare, 48000.0f, 5, 1.5, 1.0f}));

// Quality 5 at ratio 0.25, where the detector ended a snare's low band a frame before its other
// bands, and that band's next frame spread the attack early.
INSTANTIATE_TEST_SUITE_P(QuarterRatio, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kSnare, 48000.0f, 5, 0.25, 1.0f}));

// Qualities 4 and 5 at ratio 0.25, where the frame after a release, holding most of a snare's
// attack before its centre, spread it early through the plain steps (the low band up to 5 ms
// ahead); and where a hi-hat's walk back to its onset stopped at a dip of the burst, so that its
// released frame was moved too far and its upper band came out 3.4 ms early.
INSTANTIATE_TEST_SUITE_P(QuarterRatioAfterRelease, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kSnare, 44100.0f, 5, 0.25, 0.5f},
                                         TimingCase{Source::kPattern, 44100.0f, 5, 0.25, 0.5f},
                                         TimingCase{Source::kHat, 44100.0f, 4, 0.25, 0.5f, 16}));

// Quality 3 below ratio 0.5, where the frame after the transient frame, holding most of a hit's
// attack before its centre, spread it early through the plain steps: a snare's low band up to
// 3 ms early, and a pattern's hit 5.5 ms between its bands.
INSTANTIATE_TEST_SUITE_P(BelowHalfAfterTheTransientFrame, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kSnare, 44100.0f, 3, 0.45, 0.5f},
                                         TimingCase{Source::kPattern, 48000.0f, 3, 0.4, 1.0f}));

// Quality 3 below ratio 0.5: a snare that one frame alone flagged, carried by the next frame near
// its start, whose move to the stretched time the quarter-frame clamp cut; that copy landed 2.9 ms
// early of the held frame's, half a period of the snare's tone, and the low band came out 8.8 ms
// late (the ninth hit).
INSTANTIATE_TEST_SUITE_P(BelowHalfLoneCarry, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kSnare, 48000.0f, 3, 0.27, 0.5f, 9}));

// Quality 3 below ratio 0.5: a hi-hat whose lone bands, carried alone by the frame after its
// transient frame, read its onset after a dip of the burst, 13 ms late of the transient frame's
// reading; the held frame was released moved by that and the mid band came out 8.3 ms early (the
// ninth hit).
INSTANTIATE_TEST_SUITE_P(BelowHalfEarlierOnset, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kHat, 44100.0f, 3, 0.38, 0.5f, 9}));

// Quality 4 above ratio 2, where a hi-hat's onset read anew in a later frame stopped at a dip of
// the burst and came out late, so the transient went on past its onset and landed late.
INSTANTIATE_TEST_SUITE_P(TrackedOnset, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kHat, 44100.0f, 4, 3.0, 1.0f, 16}));

// Quality 4 above ratio 2: a kick 40 ms after the previous one's tail, whose lowest band never
// grew fourfold from one hop to the next and came out 4.8 ms early; and a hi-hat whose held frame
// read its onset after a dip of the burst and was moved 3 to 6 ms late.
INSTANTIATE_TEST_SUITE_P(LateBandAndLateRead, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kKick, 44100.0f, 4, 4.0, 0.5f, 16},
                                         TimingCase{Source::kHat, 48000.0f, 4, 3.0, 0.5f, 16}));

// Quality 4 below ratio 0.5: the same kick, whose lowest band grew only 2.3 times in the one frame
// that showed its onset (the next, half a frame on, held its tone in time steps) and came out 3.1 ms
// early.
INSTANTIATE_TEST_SUITE_P(AccompanyingBand, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kKick, 44100.0f, 4, 0.3, 0.5f, 16}));

// Quality 5 below ratio 0.5: snares 100 ms after a kick, whose lowest band, in the frame that showed
// the onset, held the kick's fading tail in time steps and missed the band rule by one or two bins;
// it came out 8 to 10 ms early.
INSTANTIATE_TEST_SUITE_P(FadingTailBand, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kPattern, 48000.0f, 5, 0.27, 0.5f}));
// Qualities 4 and 5 from ratio 1.5, where the frame after a hit's release held its onset near its
// centre and, through the plain steps, spread a snare's noise burst over its window: the low band
// came out up to 6 ms early or 10 ms late, the upper bands up to 7.5 ms late (at ratio 1.5 the
// mid band 6 ms late, with the transient ended by the detector well after its onset).
INSTANTIATE_TEST_SUITE_P(AfterTheRelease, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kSnare, 44100.0f, 4, 4.0, 0.5f},
                                         TimingCase{Source::kSnare, 44100.0f, 5, 2.0, 1.0f},
                                         TimingCase{Source::kSnare, 48000.0f, 5, 3.0, 0.5f},
                                         TimingCase{Source::kPattern, 48000.0f, 4, 3.0, 0.5f},
                                         TimingCase{Source::kSnare, 44100.0f, 5, 1.5, 1.0f, 16}));

// Quality 3 above ratio 1: a snare whose low band the detector dropped a frame before its mid
// band, just past the onset, came out 3.3 ms early at ratio 1.75; and a kick on the previous one's
// tail, whose lowest band never grew fourfold from one hop to the next, 9.4 ms late at ratio 3.25
// (both on the hit that follows the one before by 0.44 s, the fifteenth and the eighth).
INSTANTIATE_TEST_SUITE_P(Quality3AboveRatio1, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kSnare, 44100.0f, 3, 1.75, 0.5f, 15},
                                         TimingCase{Source::kKick, 44100.0f, 3, 3.25, 0.5f, 8}));

// Quality 3 below ratio 1, where the frame after the one that first read a hit's onset saw it near
// the start of its window, read it inside the burst and moved the attack early with the held frame:
// a hi-hat's mid band 6.7 ms early (its second hit), a snare's high band 3.2 ms (its first).
INSTANTIATE_TEST_SUITE_P(Quality3LateRead, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kHat, 48000.0f, 3, 0.52, 0.5f, 2},
                                         TimingCase{Source::kSnare, 48000.0f, 3, 0.68, 1.0f, 1}));

// Quality 3 just above ratio 0.5: a hi-hat whose lower bins of the lowest level, flagged alone
// after the frame that confirmed its upper ones, read their onset inside the burst in the held
// frame; released moved by that, the mid band came out 6.3 ms early (the ninth hit).
INSTANTIATE_TEST_SUITE_P(Quality3CarriedLateRead, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kHat, 44100.0f, 3, 0.53, 1.0f, 9}));

// Qualities 4 and 5 between ratios 0.5 and 1, where a hit's upper bins of a level ended a frame
// before the rest, and the later release, reading its onset over its own bins alone, moved them
// early: a hi-hat's mid band 4.6 ms ahead, a pattern's 5.1 ms.
INSTANTIATE_TEST_SUITE_P(WholeRelease, CVeltraTransientTimingTest,
                         testing::Values(TimingCase{Source::kHat, 44100.0f, 5, 0.55, 0.5f, 16},
                                         TimingCase{Source::kPattern, 44100.0f, 4, 0.55, 0.5f}));

struct ClickCase {
  float rate;
  int quality;
  double ratio;
  float sensitivity;
  // More clicks meet the frame grids at more offsets; a loss at about half an input hop from a
  // frame centre needs them (the sweep tool's 64 clicks 0.35 s apart).
  int clicks = 24;
  double gap = 0.2;
};

// Keeps gtest from printing a case as raw bytes when it fails.
void PrintTo(const ClickCase& c, std::ostream* os) {
  *os << c.rate << " Hz, quality " << c.quality << ", ratio " << c.ratio << ", sensitivity " << c.sensitivity << ", "
      << c.clicks << " clicks " << c.gap << " s apart";
}

class CVeltraClickSurvivalTest : public testing::TestWithParam<ClickCase> {};

// Clicks at offsets that walk over every level's input hop: each one's output peak, around
// ratio × its time, is within 6 dB of the median over the offsets. Before, input between two
// frames' windows never reached one, and clicks there came out as silence; and with transient
// handling a click between two frames' centres lost the half that the earlier frame held.
TEST_P(CVeltraClickSurvivalTest, AClickAtAnyOffsetSurvives) {
  const ClickCase c = GetParam();
  const Signal s = testing_support::clicks(c.rate, c.clicks, c.gap);
  bool ok = false;
  const std::vector<float> out = testing_support::stretchMono(s.samples, c.rate, c.ratio, c.quality, c.sensitivity, &ok);
  ASSERT_TRUE(ok);
  std::vector<double> peaks;
  for (long e : s.events) {
    peaks.push_back(testing_support::peakNear(out, std::lround(c.ratio * static_cast<double>(e)),
                                              static_cast<long>(0.02 * c.rate)));
  }
  const double m = median(peaks);
  ASSERT_GT(m, 0.01);
  for (std::size_t i = 0; i < peaks.size(); ++i) {
    EXPECT_GE(20.0 * std::log10(peaks[i] / m), -6.0) << "click at " << s.events[i];
    EXPECT_LE(20.0 * std::log10(peaks[i] / m), 6.0) << "click at " << s.events[i];
  }
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraClickSurvivalTest,
                         testing::Values(ClickCase{44100.0f, 1, 0.25, 0.0f}, ClickCase{48000.0f, 1, 0.4, 0.0f},
                                         ClickCase{44100.0f, 1, 0.5, 0.0f}, ClickCase{48000.0f, 1, 0.5, 0.0f},
                                         // Quality 1 where a click past the midpoint of two frame centres lost
                                         // the earlier of its two loudest frames.
                                         ClickCase{44100.0f, 1, 0.25, 0.0f, 64, 0.35}, ClickCase{48000.0f, 1, 0.3, 0.0f, 64, 0.35},
                                         ClickCase{48000.0f, 1, 0.33, 0.0f, 64, 0.35}, ClickCase{96000.0f, 1, 0.27, 0.0f, 64, 0.35},
                                         // The same at ratio 0.5, where with a quarter-frame hop the worst of
                                         // these positions came out 6.6 and 6.8 dB below the median.
                                         ClickCase{48000.0f, 1, 0.5, 0.0f, 128, 0.35}, ClickCase{96000.0f, 1, 0.5, 0.0f, 64, 0.35},
                                         ClickCase{44100.0f, 2, 0.25, 0.0f}, ClickCase{48000.0f, 2, 0.3, 0.0f},
                                         ClickCase{44100.0f, 3, 0.25, 0.0f}, ClickCase{44100.0f, 3, 0.3, 0.5f},
                                         ClickCase{48000.0f, 3, 0.45, 1.0f}, ClickCase{44100.0f, 3, 0.35, 0.5f, 64, 0.35},
                                         ClickCase{44100.0f, 3, 0.5, 0.5f, 64, 0.35}, ClickCase{48000.0f, 3, 0.55, 0.5f, 64, 0.35},
                                         ClickCase{44100.0f, 3, 0.7, 1.0f, 64, 0.35}, ClickCase{48000.0f, 3, 1.5, 0.5f, 64, 0.35},
                                         ClickCase{44100.0f, 4, 0.25, 0.5f},
                                         ClickCase{48000.0f, 4, 0.4, 0.0f}, ClickCase{44100.0f, 5, 0.25, 0.5f},
                                         ClickCase{48000.0f, 5, 0.3, 0.0f},
                                         // Where the input hop is not whole, the frames that carry a click as
                                         // it came in put their copies of it apart, and they partly cancelled.
                                         ClickCase{44100.0f, 4, 3.5, 0.5f, 64, 0.35},
                                         ClickCase{48000.0f, 4, 3.5, 0.5f, 64, 0.35},
                                         ClickCase{44100.0f, 5, 3.5, 0.5f, 64, 0.35},
                                         ClickCase{44100.0f, 3, 2.5, 0.5f, 64, 0.35},
                                         ClickCase{48000.0f, 3, 2.5, 1.0f, 64, 0.35}));

}  // namespace
