#include "vrex/base/VeltraZeroEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "support/SignalMeasures.h"
#include "vrex/spec/FourierSpec.h"
#include "vrex/stft/StftTestSupport.h"

using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::IMultiChanAudioSource;
using ploven::common::IoDirection;
using vrex::base::VeltraZeroEngine;

namespace {

using Info = vrex::stft::testing::TestInfo;
using vrex::stft::testing::SignalSource;

struct Stretched {
  std::vector<std::vector<float>> channels;
  int latency = 0;
  int hop = 0;  // the output hop, one chunk
};

Stretched stretch(double ratio, double sampleRate, int channels, int64_t inputFrames,
                  std::function<float(int, int64_t)> signal) {
  VeltraZeroEngine engine(ratio);
  Info info(channels, sampleRate);
  engine.startProcessing(info);
  engine.beginProcessing(info);
  SignalSource source(channels, std::move(signal), inputFrames);
  const int chunk = engine.getFixedChunkLength();
  AudioBuffer out(channels, chunk);
  Stretched result;
  result.channels.resize(static_cast<std::size_t>(channels));
  result.latency = static_cast<int>(engine.getLatency(IoDirection::OUTPUT));
  result.hop = chunk;
  const int64_t wanted = static_cast<int64_t>(static_cast<double>(inputFrames) * ratio) + result.latency;
  int64_t produced = 0;
  while (produced < wanted) {
    const int n = engine.process(source, out.view());
    for (int c = 0; c < channels; ++c) {
      result.channels[static_cast<std::size_t>(c)].insert(result.channels[static_cast<std::size_t>(c)].end(),
                                                          out[c].begin(), out[c].begin() + n);
    }
    produced += n;
    if (n < chunk) {
      break;
    }
  }
  return result;
}

using testing_support::rms;
using testing_support::zeroCrossingFrequency;

// Folds the sample bits channel after channel into one 64-bit value. Working on bits makes 0.0 and
// -0.0 differ; the latency is not part of the hash.
uint64_t hashOf(const Stretched& s) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& channel : s.channels) {
    for (float f : channel) {
      h = (h ^ std::bit_cast<uint32_t>(f)) * 1099511628211ull;
    }
  }
  return h;
}

// A chord with a click, for the determinism tests.
float testSignal(int channel, int64_t i) {
  const double t = static_cast<double>(i) / 44100.0;
  double v = 0.3 * std::sin(2 * M_PI * 220.0 * t) + 0.2 * std::sin(2 * M_PI * 1234.5 * t + channel) +
             0.1 * std::sin(2 * M_PI * 7040.0 * t);
  // The click falls on frames 5000, 25000 and 45000 of the 60000 used for the determinism tests,
  // so these runs cover sudden onsets as well as steady tones.
  if (i % 20000 == 5000) {
    v += 0.8;
  }
  return static_cast<float>(v);
}

constexpr int64_t kDeterminismFrames = 60000;

}  // namespace

TEST(VeltraZeroEngine, FftSizeAndChunkFollowTheSampleRate) {
  // 62357 and 62358 pin the first size change to within one hertz; the second is only bracketed,
  // between 124000 and 124800.
  const std::pair<double, int> cases[] = {{32000, 4096}, {44100, 4096},  {48000, 4096}, {62357, 4096},
                                          {62358, 8192}, {96000, 8192},  {124000, 8192}, {124800, 16384},
                                          {192000, 16384}};
  for (auto [rate, fft] : cases) {
    EXPECT_EQ(VeltraZeroEngine::fftSizeFor(rate), fft) << rate;
    VeltraZeroEngine engine(1.0);
    engine.startProcessing(Info(1, rate));
    EXPECT_EQ(engine.getFixedChunkLength(), fft / 2) << rate;
  }
}

// Up to ratio 0.5 the frames come closer in the output, so that no input is read past (at 0.5
// the hop of overlap 2 would be the whole frame, and a sample at a frame edge would reach none):
// the input hop is at most a sixth of a frame, where with a quarter some click positions lost
// the earlier of their two loudest frames. Above 0.5 the overlap stays 2.
TEST(VeltraZeroEngine, LowRatiosRaiseTheOverlapUntilTheInputHopIsASixthOfAFrame) {
  const std::pair<double, int> cases[] = {{0.25, 128},   {0.3, 128}, {0.37, 128},    {0.375, 256}, {0.45, 256},
                                          {0.4999, 256}, {0.5, 256}, {0.5001, 2048}, {1.0, 2048},  {4.0, 2048}};
  for (auto [ratio, chunk] : cases) {
    VeltraZeroEngine engine(ratio);
    engine.startProcessing(Info(1, 44100));
    EXPECT_EQ(engine.getFixedChunkLength(), chunk) << ratio;
    EXPECT_EQ(VeltraZeroEngine::overlapFor(ratio), 4096 / chunk) << ratio;
    if (ratio <= 0.5) {
      EXPECT_LE(chunk / ratio, 4096.0 / 6.0 + 1e-9) << ratio;
    }
  }
  EXPECT_EQ(vrex::spec::FourierSpec::coveringOverlap(4, 0.25), 8);
  EXPECT_EQ(vrex::spec::FourierSpec::coveringOverlap(4, 0.26), 8);
  EXPECT_EQ(vrex::spec::FourierSpec::coveringOverlap(4, 0.5), 4);
  EXPECT_EQ(vrex::spec::FourierSpec::coveringOverlap(16, 0.25), 16);
  EXPECT_EQ(vrex::spec::FourierSpec::coveringOverlap(2, 0.49), 8);
}

TEST(VeltraZeroEngine, InputLatencyIsOutputLatencyOverRatio) {
  for (double ratio : {0.25, 0.5, 1.0, 2.0, 4.0}) {
    VeltraZeroEngine engine(ratio);
    engine.startProcessing(Info(2, 44100));
    const double out = engine.getLatency(IoDirection::OUTPUT);
    // Exact equality is fair here: the ratios are powers of two, so the division does not round.
    EXPECT_EQ(engine.getLatency(IoDirection::INPUT), out / ratio);
    // The output latency has to be a whole number of frames, since callers use it as an index.
    EXPECT_EQ(out, std::floor(out));
  }
}

TEST(VeltraZeroEngine, EverythingButStartFailsBeforeStart) {
  using ploven::common::utils::NullReference;
  // Constructed but never started, so each call below has to throw instead of working on missing
  // state.
  VeltraZeroEngine engine(1.0);
  Info info(1);
  SignalSource source(1, [](int, int64_t) { return 0.0f; }, 100);
  AudioBuffer out(1, 2048);
  EXPECT_THROW(engine.getFixedChunkLength(), NullReference);
  EXPECT_THROW(engine.getLatency(IoDirection::OUTPUT), NullReference);
  EXPECT_THROW(engine.beginProcessing(info), NullReference);
  EXPECT_THROW(engine.process(source, out.view()), NullReference);
}

// Stationary sines, bin-centred (at 44.1 kHz and FFT 4096 a bin is 44100 / 4096 Hz wide) and
// between bins, keep their frequency and level in the steady state at every ratio.
TEST(VeltraZeroEngine, StationarySineKeepsFrequencyAndLevel) {
  const double binHz = 44100.0 / 4096.0;
  // Bin 41 is about 441.4 Hz and bin 1393 about 14998 Hz, so 440 and 15000 Hz are their off-centre
  // neighbours, and both cases are tried low and high in the spectrum.
  const double frequencies[] = {41 * binHz, 440.0, 1000.0, 4000.5, 1393 * binHz, 15000.0};
  const double ratios[] = {0.25, 0.5, 1.5, 2.0, 4.0};
  const float amplitude = 0.5f;
  for (double f : frequencies) {
    for (double ratio : ratios) {
      const std::size_t steady = 16384;
      // Enough input for the latency, two frames of settling and the measured stretch.
      const auto inputFrames = static_cast<int64_t>((steady + 3 * 8192) / ratio) + 8192;
      const Stretched s = stretch(ratio, 44100.0, 1, inputFrames, [f, amplitude](int, int64_t i) {
        return amplitude * static_cast<float>(std::sin(2 * M_PI * f * static_cast<double>(i) / 44100.0));
      });
      const std::vector<float>& y = s.channels[0];
      // Skips the latency and two more 4096-sample frames, so that the onset of the sine does not
      // enter the measurement.
      const std::size_t from = static_cast<std::size_t>(s.latency) + 2 * 4096;
      ASSERT_GE(y.size(), from + steady) << f << " Hz at " << ratio;
      const double measured = zeroCrossingFrequency(y, from, from + steady, 44100.0);
      EXPECT_NEAR(measured / f, 1.0, 0.005) << f << " Hz at ratio " << ratio << ": " << measured;
      // A sine of amplitude 0.5 has an RMS of 0.5 / √2, about 0.354, so an unchanged level gives 0
      // dB. The 1 dB limit allows a factor of roughly 0.89 to 1.12.
      const double gainDb = 20 * std::log10(rms(y, from, from + steady) / (amplitude / std::sqrt(2.0)));
      EXPECT_LT(std::abs(gainDb), 1.0) << f << " Hz at ratio " << ratio;
    }
  }
}

// A bin-centred sine's phase, measured in the output once per output hop, advances by ω × H.
// At ratio 1.5 the analyser's hop alternates between 1365 and 1366 samples; a phase advance
// computed from another hop than the one really taken shows as a jump every other frame.
// Below ratio 0.5 the input hop (6827 or 5120 samples) exceeds the 4096-sample frame: the
// frames are still a whole hop apart, and a phase advance computed from the 4096 samples kept
// would detune the sine by a fraction of a bin that depends on the bin.
TEST(VeltraZeroEngine, BinCentredSinePhaseAdvancesByOmegaTimesOutputHop) {
  const int hop = 2048;
  for (int bin : {41, 300, 1393}) {
    for (double ratio : {0.3, 0.4, 0.5, 1.5, 2.0, 3.0}) {
      const double omega = 2 * M_PI * bin / 4096.0;
      const Stretched s = stretch(ratio, 44100.0, 1, static_cast<int64_t>(40 * hop / ratio), [omega](int, int64_t i) {
        return 0.5f * static_cast<float>(std::cos(omega * static_cast<double>(i)));
      });
      const std::vector<float>& y = s.channels[0];
      auto phaseAt = [&](std::size_t start) {
        std::complex<double> acc = 0.0;
        for (int n = 0; n < hop; ++n) {
          const double w = 0.5 - 0.5 * std::cos(2 * M_PI * n / hop);
          acc += w * static_cast<double>(y[start + static_cast<std::size_t>(n)]) *
                 std::exp(std::complex<double>(0.0, -omega * static_cast<double>(start + static_cast<std::size_t>(n))));
        }
        // Phase relative to a sine of frequency ω started at sample 0.
        return std::arg(acc);
      };
      // Frames are one output hop apart: 2048 samples, a quarter of that below ratio 0.5.
      const auto step = static_cast<std::size_t>(s.hop);
      const std::size_t first = (static_cast<std::size_t>(s.latency) / step + 2) * step;
      const double reference = phaseAt(first);
      for (int frame = 1; first + static_cast<std::size_t>(frame) * step + hop < y.size() - 3 * hop && frame < 20;
           ++frame) {
        const double p = phaseAt(first + static_cast<std::size_t>(frame) * step);
        EXPECT_NEAR(std::remainder(p - reference, 2 * M_PI), 0.0, 0.03)
            << "bin " << bin << " ratio " << ratio << " frame " << frame;
      }
    }
  }
}

TEST(VeltraZeroEngine, StereoSymmetryAndSilence) {
  // Ignores its channel argument, so both channels of the first run get the same samples.
  auto base = [](int, int64_t i) { return testSignal(0, i); };
  const Stretched same = stretch(1.5, 44100.0, 2, 30000, base);
  const Stretched anti = stretch(1.5, 44100.0, 2, 30000, [&](int c, int64_t i) {
    return c == 0 ? base(0, i) : -base(0, i);
  });
  const Stretched silent = stretch(0.7, 44100.0, 2, 30000, [](int, int64_t) { return 0.0f; });
  // Without this an engine that returned nothing would pass the loops below.
  ASSERT_GT(same.channels[0].size(), 40000u);
  for (std::size_t i = 0; i < same.channels[0].size(); ++i) {
    ASSERT_EQ(std::bit_cast<uint32_t>(same.channels[0][i]), std::bit_cast<uint32_t>(same.channels[1][i])) << i;
    ASSERT_EQ(anti.channels[1][i], -anti.channels[0][i]) << i;
  }
  double energy = 0.0;
  for (float v : anti.channels[0]) {
    energy += static_cast<double>(v) * v;
  }
  // The two channels sum to zero, so an engine that worked from their sum alone would give
  // silence, and silence would satisfy the mirror check above.
  EXPECT_GT(energy, 1.0);
  for (const auto& channel : silent.channels) {
    for (float v : channel) {
      ASSERT_EQ(v, 0.0f);
    }
  }
}

TEST(VeltraZeroEngine, SameInputGivesBitIdenticalOutputInOneProcess) {
  const Stretched a = stretch(1.37, 44100.0, 2, kDeterminismFrames, testSignal);
  const Stretched b = stretch(1.37, 44100.0, 2, kDeterminismFrames, testSignal);
  EXPECT_EQ(hashOf(a), hashOf(b));
  // Compares the samples themselves, so a hash collision cannot hide a difference.
  EXPECT_EQ(a.channels, b.channels);

  // Two engines driven call by call in turn.
  VeltraZeroEngine e1(1.37);
  VeltraZeroEngine e2(1.37);
  Info info(2);
  for (VeltraZeroEngine* e : {&e1, &e2}) {
    e->startProcessing(info);
    e->beginProcessing(info);
  }
  SignalSource s1(2, testSignal, kDeterminismFrames);
  SignalSource s2(2, testSignal, kDeterminismFrames);
  AudioBuffer o1(2, 2048);
  AudioBuffer o2(2, 2048);
  Stretched interleaved;
  interleaved.channels.resize(2);
  // Taking turns exposes state shared between engines: each output has to match the other and also
  // run a, where one engine worked alone.
  for (std::size_t produced = 0; produced < a.channels[0].size();) {
    const int n1 = e1.process(s1, o1.view());
    const int n2 = e2.process(s2, o2.view());
    ASSERT_EQ(n1, n2);
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < n1 && produced + static_cast<std::size_t>(i) < a.channels[0].size(); ++i) {
        ASSERT_EQ(std::bit_cast<uint32_t>(o1[c][static_cast<std::size_t>(i)]),
                  std::bit_cast<uint32_t>(o2[c][static_cast<std::size_t>(i)]));
        ASSERT_EQ(std::bit_cast<uint32_t>(o1[c][static_cast<std::size_t>(i)]),
                  std::bit_cast<uint32_t>(a.channels[static_cast<std::size_t>(c)][produced + static_cast<std::size_t>(i)]));
      }
    }
    produced += static_cast<std::size_t>(n1);
    if (n1 < 2048) {
      break;
    }
  }
}

// The child run of the next test: prints the hash of a fixed stretch.
TEST(VeltraZeroEngine, ChildPrintsOutputHash) {
  // In an ordinary run the variable is not set and the test skips, so the hash is printed only for
  // the parent that asked for it.
  if (std::getenv("VELTRA_ZERO_ENGINE_HASH_CHILD") == nullptr) {
    GTEST_SKIP() << "runs only as the child of SameInputGivesBitIdenticalOutputAcrossProcesses";
  }
  std::printf("OUTPUT-HASH %016llx\n",
              static_cast<unsigned long long>(hashOf(stretch(1.37, 44100.0, 2, kDeterminismFrames, testSignal))));
}

TEST(VeltraZeroEngine, SameInputGivesBitIdenticalOutputAcrossProcesses) {
  const uint64_t here = hashOf(stretch(1.37, 44100.0, 2, kDeterminismFrames, testSignal));
  // Resolved here: inside the shell that popen starts, /proc/self/exe would name the shell.
  char self[4096] = {};
  // readlink writes no terminator. The zeroed buffer and the size reduced by one guarantee it.
  ASSERT_GT(readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string command =
      std::string("'") + self + "' --gtest_filter=VeltraZeroEngine.ChildPrintsOutputHash 2>/dev/null";
  // The child inherits the variable when popen starts it. It is removed straight afterwards so
  // that this process does not act as a child itself later, for example when tests are repeated.
  setenv("VELTRA_ZERO_ENGINE_HASH_CHILD", "1", 1);
  FILE* child = popen(command.c_str(), "r");
  unsetenv("VELTRA_ZERO_ENGINE_HASH_CHILD");
  ASSERT_NE(child, nullptr);
  std::string text;
  char line[512];
  while (std::fgets(line, sizeof line, child) != nullptr) {
    text += line;
  }
  // A skipped test also exits with 0, so the search for the marker below is still needed to prove
  // that the child ran the stretch.
  ASSERT_EQ(pclose(child), 0) << text;
  const std::size_t at = text.find("OUTPUT-HASH ");
  ASSERT_NE(at, std::string::npos) << text;
  // The marker is 12 characters long and is followed by 16 hexadecimal digits; the test
  // framework's own output around them is ignored.
  const uint64_t there = std::stoull(text.substr(at + 12, 16), nullptr, 16);
  EXPECT_EQ(here, there);
}

TEST(VeltraZeroEngine, ProcessingAllocatesNothingInRealtimeMode) {
  // The flag is global, so it is set before the engine is built and cleared after the inner scope
  // has destroyed it.
  marlith::utils::GlobalSettings::realtimeFlag.set(true);
  {
    VeltraZeroEngine engine(1.5);
    Info info(2);
    engine.startProcessing(info);
    engine.beginProcessing(info);
    SignalSource source(2, testSignal);
    AudioBuffer out(2, engine.getFixedChunkLength());
    // The first call may set up what the first read needs.
    engine.process(source, out.view());
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 20; ++i) {
      engine.process(source, out.view());
    }
    // EXPECT does not leave the function on failure, so the flag is reset even then and later
    // tests are not affected.
    EXPECT_EQ(counter.count(), 0u);
  }
  marlith::utils::GlobalSettings::realtimeFlag.set(false);
}
