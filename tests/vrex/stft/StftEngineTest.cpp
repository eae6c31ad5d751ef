/*
 * Runs the whole engine: it pulls input from a source, hands each frame's spectra and their mix to
 * a processor, and resynthesises what the processor leaves into the output block. The output hop
 * is fixed while the input hop is that hop divided by the ratio, which is mostly fractional, so
 * many tests follow rounding through the hop reports, the source position and the valid sample
 * count. An engine needs its spec, then startProcessing and beginProcessing, before it can
 * process.
 */
#include "vrex/stft/StftEngine.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <thread>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/stft/StftTestSupport.h"

namespace vrex::stft {
namespace {

using marlith::math::Cmplx;
using ploven::common::AudioBuffer;
using ploven::common::PlanarView;
using testing::noise;
using testing::SignalSource;
using testing::TestInfo;

// Leaves the spectra as analysed, so the output shows only what the engine itself does to the
// signal.
class IdentityProcessor final : public base::IFourierProcessor {
 public:
  void process(std::span<const Cmplx>, const PlanarView<Cmplx>&) override {}
};

// Answers every query with one fixed value and records the arguments, so a test can check both the
// latency sum and how the engine asked. The spec receives it as a plain pointer, which is why
// tests declare the provider before the engine.
class FixedLatency final : public spec::IFourierLatency {
 public:
  explicit FixedLatency(int value) : m_value(value) {}
  int getFourierLatency(int hopSize, int level, int reserved) override {
    calls.push_back({hopSize, level, reserved});
    return m_value;
  }
  std::vector<std::array<int, 3>> calls;

 private:
  int m_value;
};

std::shared_ptr<spec::FourierSpec> makeSpec(double resolution, float overlap, spec::IFourierLatency* latency = nullptr) {
  auto spec = std::make_shared<spec::FourierSpec>();
  spec->setBaseResolution(resolution);
  spec->setOverlap(overlap);
  spec->setLatency(latency);
  return spec;
}

// Brings an engine to the state where process() may be called, in the required order. The TestInfo
// ends with this function, so it is only there for the two start calls. A test that wants to
// inspect the spec afterwards must keep its own shared pointer, as this one is moved into the
// engine.
std::unique_ptr<StftEngine> startedEngine(double ratio, std::shared_ptr<spec::FourierSpec> spec, int channels) {
  auto engine = std::make_unique<StftEngine>(ratio);
  engine->setSpecs(std::move(spec));
  const TestInfo info(channels);
  engine->startProcessing(info);
  engine->beginProcessing(info);
  return engine;
}

TEST(StftEngineTest, ImpulseComesOutOnOneSampleAfterTheLatency) {
  FixedLatency provider(7);
  auto engine = startedEngine(1.0, makeSpec(4096.0, 4.0f, &provider), 1);
  ASSERT_EQ(1024, engine->getFixedChunkLength());
  const int latency = engine->getLatency();
  // One frame less one hop, 4096 - 1024 = 3072, plus the provider's 7.
  EXPECT_EQ(3072 + 7, latency);

  // With 3072 samples of delay the peak is due at 8072, sample 904 of the eighth chunk, well
  // inside the twelve chunks run.
  constexpr int64_t impulseAt = 5000;
  SignalSource source(1, [](int, int64_t t) { return t == impulseAt ? 1.0f : 0.0f; });
  IdentityProcessor identity;
  AudioBuffer out(1, 1024);
  int64_t peakAt = -1;
  float peak = 0.0f;
  float elsewhere = 0.0f;
  for (int chunk = 0; chunk < 12; ++chunk) {
    ASSERT_EQ(1024, engine->process(source, identity, out.view()));
    EXPECT_EQ(1024, engine->getCurrentInputHopSize());
    for (int i = 0; i < 1024; ++i) {
      const float v = out[0][static_cast<std::size_t>(i)];
      if (std::abs(v) > std::abs(peak)) {
        // A peak that is overtaken counts as signal elsewhere, so an earlier spurious sample
        // cannot go unnoticed.
        elsewhere = std::max(elsewhere, std::abs(peak));
        peak = v;
        peakAt = chunk * 1024 + i;
      } else {
        elsewhere = std::max(elsewhere, std::abs(v));
      }
    }
  }
  // The provider's share is a promise of the processor; the identity adds no delay.
  EXPECT_EQ(impulseAt + latency - 7, peakAt);
  EXPECT_NEAR(1.0f, peak, 1e-6f);
  EXPECT_LT(elsewhere, 1e-6f);
}

TEST(StftEngineTest, LatencyByRatio) {
  struct Case {
    double ratio;
    float overlap;
    int provider;
    int latency;
  };
  // The values follow N - hop + (int)(N / 2 * (ratio - 1) + 0.5) + provider. For ratio 2 that is
  // 3072 + 2048 = 5120. Below ratio 1 the cast truncates a negative number towards zero: at 0.5 it
  // is (int)(-1023.5) = -1023, hence 2049 and not 2048.
  const Case cases[] = {
      {1.0, 4.0f, 0, 3072},  {2.0, 4.0f, 0, 5120},  {0.5, 4.0f, 0, 2049}, {0.25, 4.0f, 0, 1537},
      {0.5, 4.0f, 100, 2149}, {1.5, 2.0f, 0, 3072}, {3.7, 8.0f, 11, 3584 + 11 + 5530},
  };
  for (const Case& c : cases) {
    FixedLatency provider(c.provider);
    auto engine = startedEngine(c.ratio, makeSpec(4096.0, c.overlap, &provider), 2);
    EXPECT_EQ(c.latency, engine->getLatency()) << c.ratio << "/" << c.overlap;
    // Starting the engine and reading the latency must together ask the provider just once, with
    // the output hop as the hop size.
    ASSERT_EQ(1u, provider.calls.size());
    EXPECT_EQ((std::array<int, 3>{engine->getFixedChunkLength(), 0, 0}), provider.calls[0]);
  }
  // Without a provider its share is 0, the same result as the 0.5 row above.
  auto noProvider = startedEngine(0.5, makeSpec(4096.0, 4.0f), 1);
  EXPECT_EQ(2049, noProvider->getLatency());
}

// Records the hop the engine reports while each frame is processed.
class HopRecorder final : public base::IFourierProcessor {
 public:
  explicit HopRecorder(IStftEngine& engine) : m_engine(engine) {}
  void process(std::span<const Cmplx>, const PlanarView<Cmplx>&) override { hops.push_back(m_engine.getCurrentInputHopSize()); }
  std::vector<int> hops;

 private:
  IStftEngine& m_engine;
};

TEST(StftEngineTest, ProcessorSeesTheAnalysersActualHop) {
  auto engine = startedEngine(1.5, makeSpec(4096.0, 4.0f), 1);
  // No frame has been analysed yet, so there is no hop to report.
  EXPECT_EQ(0, engine->getCurrentInputHopSize());
  SignalSource source(1, noise);
  HopRecorder recorder(*engine);
  AudioBuffer out(1, 1024);
  for (int k = 0; k < 6; ++k) {
    engine->process(source, recorder, out.view());
  }
  // 1024 / 1.5 = 682.67, and the running total is what gets rounded: 683, 1365, 2048, 2731, 3413,
  // 4096. The differences are the hops listed here.
  EXPECT_EQ((std::vector<int>{683, 682, 683, 683, 682, 683}), recorder.hops);
  EXPECT_EQ(4096, source.position());

  // Ratio 0.25 at overlap 2: a hop of 8192 of which the frame keeps 4096. The frames are still
  // 8192 samples apart, and that is the hop the processor must advance its phases by; at
  // ratio 0.3 the hops of 6826 and 6827 samples are cut the same way.
  struct Cut {
    double ratio;
    std::vector<int> hops;
  };
  const Cut cuts[] = {{0.25, {8192, 8192, 8192}}, {0.3, {6827, 6826, 6827, 6827, 6826, 6827}}};
  for (const Cut& c : cuts) {
    auto shrinking = startedEngine(c.ratio, makeSpec(4096.0, 2.0f), 1);
    SignalSource fast(1, noise);
    HopRecorder fastRecorder(*shrinking);
    AudioBuffer fastOut(1, 2048);
    int64_t total = 0;
    for (std::size_t k = 0; k < c.hops.size(); ++k) {
      EXPECT_EQ(2048, shrinking->process(fast, fastRecorder, fastOut.view())) << c.ratio;
      total += c.hops[k];
      // The source must have advanced by the full hop, including the samples that do not fit into
      // the frame.
      EXPECT_EQ(total, fast.position()) << c.ratio << " frame " << k;
    }
    EXPECT_EQ(c.hops, fastRecorder.hops) << c.ratio;
  }
}

TEST(StftEngineTest, InputHopsSumToTheFractionalHopOverALongStream) {
  struct Case {
    double ratio;
    float overlap;
  };
  // Output hop 256 or 512 of a 1024 frame; at ratio 0.25 with overlap 2 the hop exceeds the frame.
  const Case cases[] = {{0.25, 4.0f}, {0.25, 2.0f}, {0.5, 4.0f}, {1.5, 4.0f}, {3.7, 4.0f}, {3.7, 2.0f}};
  for (const Case& c : cases) {
    auto engine = startedEngine(c.ratio, makeSpec(1024.0, c.overlap), 1);
    const double inputHop = engine->getFixedChunkLength() / c.ratio;
    SignalSource source(1, noise);
    IdentityProcessor identity;
    AudioBuffer out(1, engine->getFixedChunkLength());
    for (int k = 1; k <= 1000; ++k) {
      ASSERT_EQ(engine->getFixedChunkLength(), engine->process(source, identity, out.view()));
      // Half a sample is the most that rounding the running total can be off. Rounding each hop by
      // itself would drift: at ratio 1.5 the hop of 170.67 would become 171, and two frames would
      // already be 0.67 off.
      ASSERT_LE(std::abs(static_cast<double>(source.position()) - k * inputHop), 0.5) << c.ratio << " frame " << k;
    }
  }
}

TEST(StftEngineTest, EndOfInputShortensTheValidCount) {
  auto engine = startedEngine(1.5, makeSpec(4096.0, 4.0f), 2);
  // The first hop takes 683 samples and leaves 100 for the second.
  SignalSource source(2, noise, 683 + 100);
  IdentityProcessor identity;
  AudioBuffer out(2, 1024);
  EXPECT_EQ(1024, engine->process(source, identity, out.view()));
  EXPECT_EQ(150, engine->process(source, identity, out.view()));  // (int)(100 * 1.5 + 0.5)
  // Once the input is used up the count is 0, and it stays 0 on further calls.
  EXPECT_EQ(0, engine->process(source, identity, out.view()));
  EXPECT_EQ(0, engine->process(source, identity, out.view()));

  // (int)(255 * 4 + 0.5) of the 256 asked.
  auto slow = startedEngine(4.0, makeSpec(4096.0, 4.0f), 1);
  SignalSource shortSource(1, noise, 255);
  AudioBuffer slowOut(1, 1024);
  EXPECT_EQ(1020, slow->process(shortSource, identity, slowOut.view()));

  // Ratio 0.25 at overlap 2: hops of 8192 whose first 4096 samples are dropped. The samples
  // dropped were input as well, so the last hop is worth its whole delivered length times
  // the ratio, and the counts add up to the stretched input length.
  struct Cut {
    int64_t lastHop;  // samples the input still holds for the fourth hop
    int count;
  };
  // For 6001 samples, 6001 * 0.25 + 0.5 = 1500.75 gives 1500; for 8191, 2048.25 gives 2048, a full
  // output hop.
  const Cut cuts[] = {{2000, 500}, {4096, 1024}, {6001, 1500}, {8191, 2048}};
  for (const Cut& c : cuts) {
    auto fast = startedEngine(0.25, makeSpec(4096.0, 2.0f), 1);
    SignalSource fastSource(1, noise, 3 * 8192 + c.lastHop);
    AudioBuffer fastOut(1, 2048);
    int64_t total = 0;
    for (int k = 0; k < 3; ++k) {
      ASSERT_EQ(2048, fast->process(fastSource, identity, fastOut.view()));
      total += 2048;
    }
    const int last = fast->process(fastSource, identity, fastOut.view());
    EXPECT_EQ(c.count, last) << c.lastHop;  // (int)(lastHop * 0.25 + 0.5), at most one hop
    total += last;
    EXPECT_EQ(0, fast->process(fastSource, identity, fastOut.view())) << c.lastHop;
    // For 6001 the whole input is 30577 samples, worth 7644 output samples, which equals 3 * 2048
    // + 1500.
    EXPECT_EQ(std::min<int64_t>(static_cast<int64_t>(static_cast<double>(3 * 8192 + c.lastHop) * 0.25 + 0.5),
                                4 * 2048),
              total)
        << c.lastHop;
  }
}

// Checks each frame's mix against the channel spectra, then overwrites the channels.
class MixChecker final : public base::IFourierProcessor {
 public:
  void process(std::span<const Cmplx> mix, const PlanarView<Cmplx>& spectra) override {
    ++frames;
    for (int c = 0; c < spectra.channels(); ++c) {
      // The mix needs storage of its own, even for one channel, because the processor overwrites
      // the channels while it may still be reading the mix.
      if (mix.data() == spectra.channel(c).data()) {
        aliased = true;
      }
    }
    for (std::size_t k = 0; k < mix.size(); ++k) {
      // Adds in channel order starting from channel 0. Float addition depends on the order, and
      // the comparison below is bitwise.
      Cmplx sum = spectra.channel(0)[k];
      for (int c = 1; c < spectra.channels(); ++c) {
        sum.add(spectra.channel(c)[k]);
      }
      if (std::bit_cast<uint64_t>(sum) != std::bit_cast<uint64_t>(mix[k])) {
        ++mismatches;
      }
      // Two identical channels must add up to exactly twice the first, which rules out a mix that
      // averages or scales.
      if (doubled && !(mix[k].re == 2.0f * spectra.channel(0)[k].re && mix[k].im == 2.0f * spectra.channel(0)[k].im)) {
        ++mismatches;
      }
    }
    for (int c = 0; c < spectra.channels(); ++c) {
      // Cleared only after the comparison, which still needs the channel spectra.
      for (Cmplx& bin : spectra.channel(c)) {
        bin = Cmplx();
      }
    }
  }
  bool doubled = false;
  bool aliased = false;
  int frames = 0;
  int mismatches = 0;
};

TEST(StftEngineTest, MixIsThePlainChannelSumInItsOwnArray) {
  struct Case {
    int channels;
    bool identical;
  };
  // The mono row checks that a single channel is also copied to a separate mix, and the
  // three-channel row that channels past the second are added.
  const Case cases[] = {{1, false}, {2, true}, {2, false}, {3, false}};
  for (const Case& c : cases) {
    auto engine = startedEngine(1.5, makeSpec(1024.0, 4.0f), c.channels);
    SignalSource source(c.channels, [&c](int channel, int64_t t) { return noise(c.identical ? 0 : channel, t); });
    MixChecker checker;
    checker.doubled = c.identical;
    AudioBuffer out(c.channels, 256);
    for (int k = 0; k < 8; ++k) {
      engine->process(source, checker, out.view());
      // The processor's rewrite is what gets resynthesised: all zeros in, silence out.
      for (int channel = 0; channel < c.channels; ++channel) {
        for (const float v : out[channel]) {
          ASSERT_EQ(0.0f, v);
        }
      }
    }
    EXPECT_EQ(8, checker.frames);
    EXPECT_EQ(0, checker.mismatches) << c.channels << " channels";
    EXPECT_FALSE(checker.aliased);
  }
}

TEST(StftEngineTest, SameInputGivesBitIdenticalOutput) {
  auto first = startedEngine(1.5, makeSpec(2048.0, 4.0f), 2);
  auto second = startedEngine(1.5, makeSpec(2048.0, 4.0f), 2);
  SignalSource a(2, noise);
  SignalSource b(2, noise);
  IdentityProcessor identity;
  AudioBuffer outA(2, 512);
  AudioBuffer outB(2, 512);
  for (int k = 0; k < 20; ++k) {
    first->process(a, identity, outA.view());
    second->process(b, identity, outB.view());
    for (int c = 0; c < 2; ++c) {
      for (int i = 0; i < 512; ++i) {
        // Comparing bits is stricter than comparing floats: 0.0 and -0.0 would count as different.
        ASSERT_EQ(std::bit_cast<uint32_t>(outA[c][static_cast<std::size_t>(i)]),
                  std::bit_cast<uint32_t>(outB[c][static_cast<std::size_t>(i)]));
      }
    }
  }
}

TEST(StftEngineTest, StartFillsAnAbsentOlaWindowWithTheAnalysisWindow) {
  // The test keeps its own pointer to the spec, since the start writes the OLA window into that
  // shared record.
  auto spec = makeSpec(1024.0, 4.0f);
  auto engine = startedEngine(1.0, spec, 1);
  EXPECT_EQ(spec->getAnalysisWindow(), spec->getOlaWindow());

  auto preset = makeSpec(1024.0, 4.0f);
  const Window own = WindowsFactory::getHannWindow(1024, 1.5f);
  // A shrink of 1.5 makes this window differ from the analysis window, so a start that replaced it
  // would show.
  preset->setOlaWindow(own);
  auto other = startedEngine(1.0, preset, 1);
  EXPECT_EQ(own, preset->getOlaWindow());
}

TEST(StftEngineTest, LifecycleMisuseAndBadBlocks) {
  const TestInfo info(1);
  IdentityProcessor identity;
  SignalSource source(1, noise);
  AudioBuffer out(1, 1024);

  StftEngine noSpec(1.0);
  EXPECT_THROW(noSpec.startProcessing(info), ploven::common::utils::InvalidState);
  StftEngine notStarted(1.0);
  // Having a spec is not enough: the latency and process() both need the start calls first.
  notStarted.setSpecs(makeSpec(4096.0, 4.0f));
  EXPECT_THROW(notStarted.getLatency(), ploven::common::utils::InvalidState);
  EXPECT_THROW(notStarted.process(source, identity, out.view()), ploven::common::utils::InvalidState);

  auto engine = startedEngine(1.0, makeSpec(4096.0, 4.0f), 1);
  AudioBuffer wrong(1, 1000);
  try {
    engine->process(source, identity, wrong.view());
    FAIL() << "no error";
  } catch (const ploven::common::utils::InvalidArgument& e) {
    EXPECT_STREQ("Invalid size. Must match hopSize * numHops 1024", e.what());
  }

  // An engine for zero channels starts without complaint; the error comes with the first frame, as
  // the standard std::out_of_range and not one of the library's own exceptions.
  auto silent = startedEngine(1.0, makeSpec(4096.0, 4.0f), 0);
  SignalSource none(0, noise);
  EXPECT_THROW(silent->process(none, identity, out.view()), std::out_of_range);
}

TEST(StftEngineTest, RealtimeProcessingAllocatesNothingPerFrame) {
  // The flag is per thread; a thread of its own keeps it off for the other tests.
  std::thread worker([] {
    // Set before the engines are built, on the same thread that builds and runs them.
    marlith::utils::GlobalSettings::realtimeFlag.set(true);
    struct Case {
      double ratio;
      float overlap;
    };
    // The middle case has an input hop of 1024 / 0.25 = 4096 samples, longer than its 2048 frame,
    // so the path that drops samples is covered as well.
    for (const Case c : {Case{1.5, 4.0f}, Case{0.25, 2.0f}, Case{3.7, 4.0f}}) {
      auto engine = startedEngine(c.ratio, makeSpec(2048.0, c.overlap), 2);
      SignalSource source(2, noise);
      IdentityProcessor identity;
      AudioBuffer out(2, engine->getFixedChunkLength());
      // Ten frames of warm-up, more than the four hops that make up a frame, let buffers allocated
      // on first use settle before counting starts.
      for (int k = 0; k < 10; ++k) {
        engine->process(source, identity, out.view());
      }
      testing_support::AllocationCounter counter;
      for (int k = 0; k < 200; ++k) {
        engine->process(source, identity, out.view());
      }
      EXPECT_EQ(0u, counter.count()) << c.ratio;
    }
  });
  // The thread must be joined before it goes out of scope, as destroying a joinable std::thread
  // terminates the program.
  worker.join();
}

}  // namespace
}  // namespace vrex::stft
