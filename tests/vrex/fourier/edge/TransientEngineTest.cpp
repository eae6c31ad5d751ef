#include "vrex/fourier/edge/TransientEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <set>
#include <vector>

#include "marlith/math/ShellSort.h"
#include "marlith/struct/BitSet.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/fourier/BandTestSupport.h"
#include "vrex/fourier/ShellHeapCore.h"
#include "vrex/fourier/edge/SimpleTransientEngine.h"

using marlith::structs::BitSet;
using vrex::fourier::ShellHeapCore;
using vrex::fourier::edge::SimpleTransientEngine;
using vrex::fourier::edge::TransientEngine;

using band_test::range;
using band_test::setBits;

namespace {

std::vector<int> unite(std::vector<int> a, const std::vector<int>& b) {
  std::set<int> s(a.begin(), a.end());
  s.insert(b.begin(), b.end());
  return {s.begin(), s.end()};
}

// 65 bins at 32 kHz: bands A = [0, 10), B = [5, 20), C = [10, 40), D = [20, 65). Marking a whole
// band's bins flags exactly the bands it covers at threshold 0.9.
constexpr int kBins = 65;
constexpr double kRate = 32000.0;

void markBand(BitSet& candidates, char band) {
  switch (band) {
    case 'A':
      candidates.setRange(0, 10);
      break;
    case 'C':
      candidates.setRange(10, 40);
      break;
    case 'D':
      candidates.setRange(20, 65);
      break;
    default:
      FAIL() << band;
  }
}

// A heap merge like the engines': every bin placed by a frequency step is marked as a
// candidate in the detector.
template <typename Detector>
struct MarkingSteps {
  ShellHeapCore& core;
  Detector& detector;
  void listPick(int) {}
  void timeStep(int m) {
    core.calculateOutputPhases(m);
    core.setRotation(m);
  }
  void heapPop(int) {}
  void frequencyStep(int m, int nb) {
    detector.getCandidates().set(nb);
    core.frequencyStep(m, nb, 1.0);
    core.setRotation(nb);
  }
};

// Frame by frame through the heap core, returns for each frame whether any bin was reported.
template <typename Detector>
std::vector<bool> detectionsOver(const std::vector<double>& signal, int fftSize, int hop, int frames) {
  const int bins = fftSize / 2 + 1;
  ShellHeapCore core(1.0, fftSize, fftSize / hop);
  core.startProcessing();
  Detector detector(bins, 44100.0, 0.9);
  std::vector<int> order(static_cast<std::size_t>(bins));
  std::iota(order.begin(), order.end(), 0);
  const ploven::common::PlanarView<marlith::math::Cmplx> noChannels;
  std::vector<bool> detected;
  const auto spectra = band_test::hannSpectra(signal, fftSize, hop, frames);
  for (int f = 0; f < frames; ++f) {
    const auto& mix = spectra[static_cast<std::size_t>(f)];
    core.checkFrame(mix, noChannels);
    core.normalize(mix, noChannels);
    core.beginFrame(hop);
    marlith::math::ShellSort::sort(order, core.prevPower(), bins);
    detector.newFrame();
    MarkingSteps<Detector> steps{core, detector};
    core.merge(order, steps);
    detected.push_back(detector.detect().nextSetBit(0) >= 0);
    core.applyPhasePropagation(noChannels);
    core.swapPhases();
  }
  return detected;
}

}  // namespace

// A bin is reported when its band was flagged in this frame and in the one before; the memory
// is what the band rule flagged, not what was reported.
TEST(TransientEngine, ConfirmsBandsFlaggedInTwoFramesInARow) {
  struct Case {
    const char* name;
    std::vector<const char*> bandsPerFrame;
    std::vector<std::vector<int>> reported;
  };
  const std::vector<int> none;
  const Case cases[] = {
      {"flagged in frames 5 and 6", {"", "", "", "", "", "A", "A", ""}, {none, none, none, none, none, none, range(0, 10), none}},
      {"flagged in 5, 6 and 7", {"", "", "", "", "", "C", "C", "C", ""},
       {none, none, none, none, none, none, range(10, 40), range(10, 40), none}},
      {"flagged in frame 5 alone", {"", "", "", "", "", "D", "", "D"}, {none, none, none, none, none, none, none, none}},
      {"unreported flags still pair with the next frame", {"A", "AD", "D"}, {none, range(0, 10), range(20, 65)}},
      {"overlapping bands: only the bins flagged twice", {"AC", "C"}, {none, range(10, 40)}},
      {"the first frame reports nothing", {"ACD", "ACD"}, {none, unite(range(0, 40), range(20, 65))}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransientEngine detector(kBins, kRate, 0.9);
    for (std::size_t f = 0; f < c.bandsPerFrame.size(); ++f) {
      detector.newFrame();
      for (const char* b = c.bandsPerFrame[f]; *b != '\0'; ++b) {
        markBand(detector.getCandidates(), *b);
      }
      BitSet& result = detector.detect();
      EXPECT_EQ(&result, &detector.getCandidates());
      EXPECT_EQ(setBits(result), c.reported[f]) << "frame " << f;
    }
  }
}

// The lone flags, after each frame: the bins flagged in the previous frame but neither in the one
// before it nor in this one. The first frame of a stream flags whatever its chain covers and
// counts for none; what is reported stays that of the two-frame rule.
TEST(TransientEngine, NamesTheBandsFlaggedInOneFrameAlone) {
  struct Case {
    const char* name;
    std::vector<const char*> bandsPerFrame;
    std::vector<std::vector<int>> lone;
  };
  const std::vector<int> none;
  const Case cases[] = {
      {"flagged in frame 2 alone", {"", "", "D", "", ""}, {none, none, none, range(20, 65), none}},
      {"flagged twice: confirmed, never lone", {"", "A", "A", "", ""}, {none, none, none, none, none}},
      {"the first frame is no lone flag", {"AD", "", ""}, {none, none, none}},
      {"a band flagged again two frames on is lone each time", {"", "C", "", "C", ""},
       {none, none, range(10, 40), none, range(10, 40)}},
      {"only the bins no band kept", {"", "AC", "C", ""}, {none, none, range(0, 10), none}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransientEngine detector(kBins, kRate, 0.9);
    TransientEngine plain(kBins, kRate, 0.9);
    for (std::size_t f = 0; f < c.bandsPerFrame.size(); ++f) {
      detector.newFrame();
      plain.newFrame();
      for (const char* b = c.bandsPerFrame[f]; *b != '\0'; ++b) {
        markBand(detector.getCandidates(), *b);
        markBand(plain.getCandidates(), *b);
      }
      const std::vector<int> reported = setBits(detector.detect());
      EXPECT_EQ(setBits(detector.getLoneFlags()), c.lone[f]) << "frame " << f;
      EXPECT_EQ(reported, setBits(plain.detect())) << "frame " << f;
    }
  }
}

// With the mix powers given, a band that was not flagged in the previous frame is flagged only
// when its power (summed over its bins) grew by more than a factor 4; a flagged band stays open
// while the band rule keeps flagging it.
// Frames of powers and marked bands for the onset gate, run through either detector.
struct GateFrame {
  const char* bands;  // marked bands
  float level;        // power of every bin of band C, [10, 40)
  float rest;         // power of the other bins
  std::vector<int> reported;
};
struct GateCase {
  const char* name;
  std::vector<GateFrame> frames;
  int hop = 1;  // input hop of every frame; the FFT size is 128
};

template <typename Detector>
void runGateCases(const std::vector<GateCase>& cases) {
  for (const GateCase& k : cases) {
    SCOPED_TRACE(k.name);
    Detector detector(kBins, kRate, 0.9);
    std::vector<float> previous(kBins, 0.0f);
    for (std::size_t f = 0; f < k.frames.size(); ++f) {
      const GateFrame& frame = k.frames[f];
      std::vector<float> power(kBins, frame.rest);
      std::fill(power.begin() + 10, power.begin() + 40, frame.level);
      detector.newFrame();
      for (const char* b = frame.bands; *b != '\0'; ++b) {
        markBand(detector.getCandidates(), *b);
      }
      EXPECT_EQ(setBits(detector.detect(power, previous, k.hop)), frame.reported) << "frame " << f;
      previous = power;
    }
  }
  Detector detector(kBins, kRate, 0.9);
  const std::vector<float> shortPowers(kBins - 1, 1.0f);
  const std::vector<float> powers(kBins, 1.0f);
  EXPECT_THROW(detector.detect(shortPowers, powers, 1), ploven::common::utils::InvalidArgument);
  EXPECT_THROW(detector.detect(powers, shortPowers, 1), ploven::common::utils::InvalidArgument);
}

TEST(TransientEngine, ABandStartsATransientOnlyWhenItsPowerGrows) {
  const std::vector<int> none;
  const std::vector<int> c = range(10, 40);
  runGateCases<TransientEngine>({
      // The stream starts from zero power, so its first frames open every marked band.
      {"start, then steady",
       {{"C", 1.0f, 1.0f, none},
        {"C", 1.0f, 1.0f, c},
        {"C", 1.0f, 1.0f, c},
        {"", 1.0f, 1.0f, none},
        {"C", 1.0f, 1.0f, none},
        {"C", 1.0f, 1.0f, none}}},
      {"growth by 4 is not enough", {{"", 1.0f, 1.0f, none}, {"C", 4.0f, 1.0f, none}, {"C", 4.0f, 1.0f, none}}},
      {"growth above 4 starts a transient that lasts while flagged",
       {{"", 1.0f, 1.0f, none},
        {"C", 4.0001f, 1.0f, none},
        {"C", 4.0001f, 1.0f, c},
        {"C", 1.0f, 1.0f, c},
        {"", 1.0f, 1.0f, none},
        {"C", 1.0f, 1.0f, none}}},
      // Band D holds bins 20 to 39 of C; its sum grows by (20 x 5 + 25) / 45, less than 4.
      {"overlapping band without enough growth",
       {{"", 1.0f, 1.0f, none}, {"CD", 5.0f, 1.0f, none}, {"CD", 5.0f, 1.0f, c}}},
      {"a fall opens nothing", {{"", 9.0f, 1.0f, none}, {"C", 1.0f, 1.0f, none}, {"C", 1.0f, 1.0f, none}}},
      {"an open band closes once the onset has left the window",
       {{"", 1.0f, 1.0f, none}, {"C", 5.0f, 1.0f, none}, {"C", 5.0f, 1.0f, c}, {"C", 5.0f, 1.0f, none}},
       64},
  });
}

// The same onset gate without the two-frame rule: a band is reported in the frame whose power
// growth opens it and for as long as the band rule keeps flagging it.
TEST(SimpleTransientEngine, ABandStartsATransientOnlyWhenItsPowerGrows) {
  const std::vector<int> none;
  const std::vector<int> c = range(10, 40);
  runGateCases<SimpleTransientEngine>({
      {"start, then steady",
       {{"C", 1.0f, 1.0f, c}, {"C", 1.0f, 1.0f, c}, {"", 1.0f, 1.0f, none}, {"C", 1.0f, 1.0f, none}}},
      {"growth by 4 is not enough", {{"", 1.0f, 1.0f, none}, {"C", 4.0f, 1.0f, none}, {"C", 4.0f, 1.0f, none}}},
      {"growth above 4 starts a transient that lasts while flagged",
       {{"", 1.0f, 1.0f, none},
        {"C", 4.0001f, 1.0f, c},
        {"C", 4.0001f, 1.0f, c},
        {"C", 1.0f, 1.0f, c},
        {"", 1.0f, 1.0f, none},
        {"C", 1.0f, 1.0f, none}}},
      {"overlapping band without enough growth",
       {{"", 1.0f, 1.0f, none}, {"CD", 5.0f, 1.0f, c}, {"CD", 5.0f, 1.0f, c}}},
      {"a fall opens nothing", {{"", 9.0f, 1.0f, none}, {"C", 1.0f, 1.0f, none}}},
      {"digital silence opens nothing", {{"ACD", 0.0f, 0.0f, none}, {"ACD", 0.0f, 0.0f, none}}},
      // 64 + 64 samples since the band opened: the onset has left a window of 128.
      {"an open band closes once the onset has left the window",
       {{"", 1.0f, 1.0f, none}, {"C", 5.0f, 1.0f, c}, {"C", 5.0f, 1.0f, c}, {"C", 5.0f, 1.0f, none}},
       64},
  });
}

TEST(SimpleTransientEngine, ReportsEveryFlaggedFrameTheFirstIncluded) {
  SimpleTransientEngine detector(kBins, kRate, 0.9);
  const char* frames[] = {"A", "", "CD", "C"};
  const std::vector<std::vector<int>> expected = {range(0, 10), {}, range(10, 65), range(10, 40)};
  for (std::size_t f = 0; f < 4; ++f) {
    detector.newFrame();
    for (const char* b = frames[f]; *b != '\0'; ++b) {
      markBand(detector.getCandidates(), *b);
    }
    // Stray candidates below the share are dropped.
    detector.getCandidates().set(64);
    EXPECT_EQ(setBits(detector.detect()), expected[f]) << "frame " << f;
  }
}

// A steady tone with a faint noise floor is placed largely by time steps, peak by peak, so no
// band comes near the threshold; a click makes the new frame's powers outrank every previous
// one, the whole spectrum is reached by frequency steps, and every band is flagged in the first
// frame whose window holds the click with weight.
TEST(TransientEngine, FindsAClickInASteadyToneOnTheRightFrame) {
  const int fftSize = 2048;
  const int hop = 512;
  const int frames = 24;
  const std::size_t length = static_cast<std::size_t>((frames - 1) * hop + fftSize);
  // Frame 12 is the first to see the click, at 7/8 of its window (Hann weight 0.15); frame 13
  // sees it at 5/8 (weight 0.85).
  const int firstFrame = 12;
  const long clickAt = firstFrame * hop + fftSize - hop / 2;

  // 1 kHz at 44.1 kHz: 46.4 cycles per window, in the lowest band [0, 94).
  const double cycles = 1000.0 * fftSize / 44100.0;
  const auto steady = band_test::toneWithClick(length, fftSize, cycles, -1, 0.0);
  const auto clicked = band_test::toneWithClick(length, fftSize, cycles, clickAt, 4.0);

  const std::vector<bool> simpleSteady = detectionsOver<SimpleTransientEngine>(steady, fftSize, hop, frames);
  const std::vector<bool> confirmedSteady = detectionsOver<TransientEngine>(steady, fftSize, hop, frames);
  // The first frame of a stream is all frequency steps after bin 0, so the band rule flags it;
  // the two-frame detector never reports it.
  EXPECT_TRUE(simpleSteady[0]);
  for (int f = 1; f < frames; ++f) {
    EXPECT_FALSE(simpleSteady[static_cast<std::size_t>(f)]) << "steady tone flagged in frame " << f;
  }
  for (int f = 0; f < frames; ++f) {
    EXPECT_FALSE(confirmedSteady[static_cast<std::size_t>(f)]) << "steady tone reported in frame " << f;
  }

  const std::vector<bool> simple = detectionsOver<SimpleTransientEngine>(clicked, fftSize, hop, frames);
  const std::vector<bool> confirmed = detectionsOver<TransientEngine>(clicked, fftSize, hop, frames);
  for (int f = 1; f < frames; ++f) {
    const bool rising = f == firstFrame || f == firstFrame + 1;
    EXPECT_EQ(simple[static_cast<std::size_t>(f)], rising) << "frame " << f;
    EXPECT_EQ(confirmed[static_cast<std::size_t>(f)], f == firstFrame + 1) << "frame " << f;
  }
}

TEST(TransientEngine, DetectionAllocatesNothing) {
  TransientEngine confirmed(1025, 44100.0, 0.9);
  SimpleTransientEngine simple(1025, 44100.0, 0.9);
  const std::vector<float> quiet(1025, 1.0f);
  const std::vector<float> loud(1025, 8.0f);
  testing_support::AllocationCounter counter;
  for (int f = 0; f < 4; ++f) {
    confirmed.newFrame();
    simple.newFrame();
    confirmed.getCandidates().setRange(0, 1025);
    simple.getCandidates().setRange(100, 900);
    if (f % 2 == 0) {
      confirmed.detect();
    } else {
      confirmed.detect(loud, quiet, 1);
    }
    if (f % 2 == 0) {
      simple.detect();
    } else {
      simple.detect(loud, quiet, 1);
    }
  }
  EXPECT_EQ(counter.count(), 0u);
}
