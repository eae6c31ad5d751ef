/*
 * Checks StftStretchAnalyzer by feeding it a computable signal and comparing its spectra and
 * counters with values worked out separately. A SignalSource delivers noise(c, t) and tracks its
 * position and calls; analyze() pulls one hop from it, and expectedSpectrum() rebuilds the same
 * frame for naiveDft(). The getters are read straight after the analyze() call they describe.
 * Further tests cover fractional hops, a source that runs dry, reuse of the result arrays, a
 * window that is too short and realtime running without allocations.
 */
#include "vrex/stft/StftStretchAnalyzer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

#include "marlith/utils/GlobalSettings.h"
#include "support/AllocationCounter.h"
#include "vrex/stft/StftTestSupport.h"
#include "vrex/stft/WindowsFactory.h"

namespace vrex::stft {
namespace {

using testing::maxDistance;
using testing::naiveDft;
using testing::noise;
using testing::SignalSource;

// Reference spectrum of channel c when the frame holds input frames [end - R, end), windowed
// by `window`; input before frame 0 or at or after `available` is silence.
std::vector<std::complex<double>> expectedSpectrum(const std::vector<float>& window, int resolution, int c, int64_t end,
                                                   int64_t available) {
  std::vector<double> frame(static_cast<std::size_t>(resolution));
  for (int i = 0; i < resolution; ++i) {
    // With end 683 and resolution 1024, i = 0 maps to t = -341, so the first real sample lands at
    // i = 341.
    const int64_t t = end - resolution + i;
    const double sample = t < 0 || t >= available ? 0.0 : static_cast<double>(noise(c, t));
    frame[static_cast<std::size_t>(i)] = static_cast<double>(window[static_cast<std::size_t>(i)]) * sample;
  }
  return naiveDft(frame);
}

TEST(StftStretchAnalyzerTest, FramesHoldTheLastInputWindowed) {
  constexpr int resolution = 1024;
  const Window window = WindowsFactory::getHannWindow(resolution);
  struct Case {
    int channels;
    int hop;
    // Expected readSamples() calls per analyze(): a hop longer than the frame needs an extra one
    // for the part it drops.
    int readsPerFrame;
  };
  // Hop 256: frame 1 holds 768 zeros and the first hop, and from frame 4 on the rings have
  // wrapped. Hop 2048: the first 1024 samples of every hop are read and dropped.
  const Case cases[] = {{2, 256, 1}, {1, 2048, 2}};
  for (const Case& c : cases) {
    StftStretchAnalyzer analyzer(c.channels, resolution, c.hop, window);
    SignalSource source(c.channels, noise);
    for (int frame = 1; frame <= 6; ++frame) {
      const auto spectra = analyzer.analyze(source);
      ASSERT_EQ(c.channels, spectra.channels());
      ASSERT_EQ(resolution / 2 + 1, spectra.frames());
      EXPECT_EQ(std::min(c.hop, resolution), analyzer.getCurrentHop());
      EXPECT_EQ(analyzer.getCurrentHop(), analyzer.getSamplesRead());
      EXPECT_EQ(0.0, analyzer.getHopError());
      EXPECT_EQ(c.readsPerFrame * frame, source.calls());
      // At hop 256, frame 4 ends at sample 1024 and is the first without leading zeros; frame 6
      // covers samples 512 to 1535.
      if (frame == 1 || frame == 4 || frame == 6) {
        for (int ch = 0; ch < c.channels; ++ch) {
          const auto expected = expectedSpectrum(*window, resolution, ch, static_cast<int64_t>(c.hop) * frame, INT64_MAX);
          EXPECT_LT(maxDistance(spectra.channel(ch), expected), 2e-5) << "hop " << c.hop << " frame " << frame;
        }
      }
    }
  }
}

TEST(StftStretchAnalyzerTest, HopsCarryTheirErrorAndLongHopsDropTheExcess) {
  constexpr int resolution = 1024;
  struct Case {
    double inputHop;
  };
  // Output hop 512 at ratios 0.25, 0.3, 0.5, 1.5 and 3.7; the first two exceed the frame.
  const Case cases[] = {{512.0 / 0.25}, {512.0 / 0.3}, {512.0 / 0.5}, {512.0 / 1.5}, {512.0 / 3.7}};
  for (const Case& c : cases) {
    StftStretchAnalyzer analyzer(1, resolution, c.inputHop, WindowsFactory::getHannWindow(resolution));
    SignalSource source(1, noise);
    int64_t previous = 0;
    for (int k = 1; k <= 1500; ++k) {
      analyzer.analyze(source);
      // Taken from the source position, so it includes the samples that were read and dropped.
      const int64_t hop = source.position() - previous;
      previous = source.position();
      // Rounding each hop on its own would drift: 1706.67 taken as 1707 is off by a third of a
      // sample per frame, or 500 samples after 1500 frames.
      ASSERT_LE(std::abs(static_cast<double>(source.position()) - k * c.inputHop), 0.5) << c.inputHop << " frame " << k;
      ASSERT_LE(std::abs(analyzer.getHopError()), 0.5);
      // For a hop of 1707, getCurrentHop() stops at the frame length 1024 while getStep() and
      // getStepRead() give the full 1707.
      ASSERT_EQ(std::min<int64_t>(hop, resolution), analyzer.getCurrentHop()) << c.inputHop << " frame " << k;
      ASSERT_EQ(hop, analyzer.getStep()) << c.inputHop << " frame " << k;
      ASSERT_EQ(hop, analyzer.getStepRead()) << c.inputHop << " frame " << k;
      ASSERT_EQ(analyzer.getCurrentHop(), analyzer.getSamplesRead());
    }
  }
}

TEST(StftStretchAnalyzerTest, FractionalHopPattern) {
  StftStretchAnalyzer analyzer(1, 1024, 1024.0 / 1.5, WindowsFactory::getHannWindow(1024));
  SignalSource source(1, noise);
  std::vector<int> hops;
  for (int k = 0; k < 6; ++k) {
    analyzer.analyze(source);
    hops.push_back(analyzer.getCurrentHop());
  }
  // The hop ends are the multiples of 682.67 rounded: 683, 1365, 2048, 2731, 3413, 4096. The hops
  // are their differences, and the error is back to zero after three frames.
  EXPECT_EQ((std::vector<int>{683, 682, 683, 683, 682, 683}), hops);
  EXPECT_EQ(4096, source.position());
}

TEST(StftStretchAnalyzerTest, ShortReadCompletesTheHopWithSilence) {
  constexpr int resolution = 1024;
  const Window window = WindowsFactory::getHannWindow(resolution);
  StftStretchAnalyzer analyzer(2, resolution, 683.0, window);
  // The source ends after 100 frames, so 583 zeros complete the first hop, which still counts as
  // 683.
  SignalSource source(2, noise, 100);
  auto spectra = analyzer.analyze(source);
  EXPECT_EQ(683, analyzer.getCurrentHop());
  EXPECT_EQ(100, analyzer.getSamplesRead());
  EXPECT_EQ(100, analyzer.getStepRead());
  for (int c = 0; c < 2; ++c) {
    EXPECT_LT(maxDistance(spectra.channel(c), expectedSpectrum(*window, resolution, c, 683, 100)), 2e-5);
  }
  // Nothing more: the whole hop is silence, but the old samples move on through the ring.
  spectra = analyzer.analyze(source);
  EXPECT_EQ(0, analyzer.getSamplesRead());
  for (int c = 0; c < 2; ++c) {
    // This frame covers input 342 to 1365, beyond the last delivered sample 99, so the reference
    // is all zeros.
    EXPECT_LT(maxDistance(spectra.channel(c), expectedSpectrum(*window, resolution, c, 683 + 683, 100)), 2e-5);
  }
}

TEST(StftStretchAnalyzerTest, ReturnsTheSameArraysEveryFrame) {
  StftStretchAnalyzer analyzer(2, 256, 64.0, WindowsFactory::getHannWindow(256));
  SignalSource source(2, noise);
  const auto first = analyzer.analyze(source);
  const auto second = analyzer.analyze(source);
  // Equal pointers mean the second call has overwritten what the first result views; a caller that
  // needs an earlier frame must copy it.
  EXPECT_EQ(first.channel(0).data(), second.channel(0).data());
  EXPECT_EQ(first.channel(1).data(), second.channel(1).data());
}

TEST(StftStretchAnalyzerTest, ShortWindowIsRejected) {
  EXPECT_THROW(StftStretchAnalyzer(1, 1024, 256.0, WindowsFactory::getHannWindow(512)), std::out_of_range);
}

TEST(StftStretchAnalyzerTest, RealtimeAnalysisRecyclesItsReadBuffers) {
  // The flag is per thread; a thread of its own keeps it off for the other tests.
  std::thread worker([] {
    marlith::utils::GlobalSettings::realtimeFlag.set(true);
    for (const double inputHop : {1024.0 / 1.5, 4096.0 / 0.3, 512.0}) {
      StftStretchAnalyzer analyzer(2, 1024, inputHop, WindowsFactory::getHannWindow(1024));
      // A failed ASSERT returns from the lambda alone, so join() is still reached.
      ASSERT_TRUE(analyzer.hasPool());
      SignalSource source(2, noise);
      for (int k = 0; k < 8; ++k) {
        analyzer.analyze(source);
      }
      // Counting starts after eight frames, which are free to allocate while the buffers settle.
      testing_support::AllocationCounter counter;
      for (int k = 0; k < 200; ++k) {
        analyzer.analyze(source);
      }
      EXPECT_EQ(0u, counter.count()) << inputHop;
    }
  });
  worker.join();
  // Built on the test's own thread, where the worker's flag does not apply.
  StftStretchAnalyzer plain(1, 256, 64.0, WindowsFactory::getHannWindow(256));
  EXPECT_FALSE(plain.hasPool());
}

}  // namespace
}  // namespace vrex::stft
