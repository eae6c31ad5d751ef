/*
 * Checks the CVeltra entry points from the host's side: frame counts, interleaving, failure
 * values, error reports and the lifetime of an engine. Most tests register a VeltraEngine record
 * around a FakePullEffect and then work by handle: CVeltra::process runs the effect, the effect
 * pulls its input, and that pull ends in Host::callback. Host keeps its state in statics which
 * registerFake resets, so a test changes them only after registering. The length test at the end
 * goes through Veltra::createEngine instead and feeds a FixedStream until the engine reports -1.
 */
#include "veltra/callback/Veltra.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <deque>
#include <functional>
#include <future>
#include <limits>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/PlanarView.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "ploven/engine/bridges/McPullFromMcPull.h"
#include "ploven/host/effect/IPullEffect.h"
#include "veltra/ProcessingInfo.h"
#include "veltra/callback/CVeltra.h"
#include "veltra/callback/VeltraEngine.h"

// The facade and the C++ side of the boundary, driven with a scripted pull effect in place of
// the time-stretch plugin, so that run counts, reads and output frames are known exactly.
namespace veltra::callback {
namespace {

using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::IMultiChanAudioSource;

// Its counters and switches are public, so a test scripts the next runs through the raw pointer
// and reads back what the engine did. The size of the input buffer fixes how many frames each run
// asks for, independently of the chunk length it produces.
class FakePullEffect final : public ploven::host::effect::IPullEffect {
 public:
  FakePullEffect(int32_t channels, int32_t chunk, int32_t readPerRun)
      : m_chunk(chunk), m_input(channels, readPerRun) {}

  void load(const ploven::host::IProcessingInfo&) override {}
  void startProcessing(const ploven::host::IProcessingInfo&) override {}
  int32_t getPreferredChunkLength() override { return m_chunk; }
  int32_t getActualChunkLength() override { return m_chunk; }
  const std::vector<std::unique_ptr<ploven::host::effect::IParameter>>& getParameters() override {
    static const std::vector<std::unique_ptr<ploven::host::effect::IParameter>> none;
    return none;
  }
  void setParameterValue(const std::string&, const ploven::common::reflect::Value&) override {}
  void setParameterValue(const std::string&, double) override {}
  std::string getName() override { return "Fake"; }

  // Reads a fixed number of frames, then writes frame f of channel c as 100 c + f + 1.
  int32_t process(IMultiChanAudioSource& source, const AudioBlock& output) override {
    // Counted before the failure switches, so a run that throws is counted too, and a count of 0
    // proves that the call was refused before it reached the effect.
    ++runs;
    if (failure) {
      throw ploven::common::utils::OutOfRange("scripted failure");
    }
    if (failWithoutMessage) {
      // Has to stay directly above the throw: the report test compares this number with the line
      // printed for the exception, and a line inserted between the two would shift it.
      failLine = __LINE__ + 1;
      throw ploven::common::utils::InvalidState();
    }
    const int32_t got = source.readSamples(m_input.view());
    // A zero or negative count at the end of the input adds nothing, so the sum holds real frames
    // only.
    framesRead += got > 0 ? got : 0;
    for (int32_t c = 0; c < m_input.channels(); ++c) {
      for (int32_t f = 0; f < got; ++f) {
        // Host::callback writes 0.25 everywhere, so any non-zero sample came from the host, while
        // the silence fed during priming leaves the flag false.
        if (m_input[c][f] != 0.0f) {
          readSound = true;
        }
      }
    }
    int32_t n = output.frames();
    // One scripted count is used up per run. Once the queue is empty, runs report the full block
    // again.
    if (!results.empty()) {
      n = results.front();
      results.pop_front();
    }
    for (int32_t c = 0; c < output.channels(); ++c) {
      // Bounded by both the scripted count and the block, so a count above the block length cannot
      // write outside it and a negative one writes nothing.
      for (int32_t f = 0; f < n && f < output.frames(); ++f) {
        // Frame 2 of channel 1 becomes 103. Values identify channel and frame uniquely up to 100
        // frames per block; frame 100 of channel 0 would give 101, the same as frame 0 of channel
        // 1.
        output[c][f] = static_cast<float>(100 * c + f + 1);
      }
    }
    return n;
  }

  int runs = 0;
  int64_t framesRead = 0;
  bool readSound = false;
  bool failure = false;
  bool failWithoutMessage = false;
  int failLine = 0;
  std::deque<int32_t> results;  // frames reported per run; empty: the whole block

 private:
  int32_t m_chunk;
  AudioBuffer m_input;
};

// The host callback (no user data, so its state is static): writes 0.25 everywhere, counts its
// calls, may deliver fewer frames than wanted, and may hold on until released.
struct Host {
  static inline std::atomic<int> calls{0};
  static inline int32_t shortBy = 0;
  // Not owned. When set, the next callback signals through it and then blocks on release, so
  // release must be set as well before the call starts.
  static inline std::promise<void>* entered = nullptr;
  static inline std::shared_future<void> release;
  static inline int32_t channels = 1;

  // Statics outlive a test, so leftovers such as a short count would leak into the next one
  // without this.
  static void reset(int32_t channelCount) {
    calls = 0;
    shortBy = 0;
    entered = nullptr;
    release = {};
    channels = channelCount;
  }
  static int32_t callback(float* frames, int32_t wanted) {
    ++calls;
    if (entered != nullptr) {
      entered->set_value();
      // Cleared after one use, because setting the same promise twice throws; later callbacks then
      // run without waiting.
      entered = nullptr;
      release.wait();
    }
    const int32_t n = wanted - shortBy;
    // The buffer is interleaved, so n frames take n x channels floats.
    for (int32_t i = 0; i < n * channels; ++i) {
      frames[i] = 0.25f;
    }
    return n;
  }
};

class VeltraTest : public ::testing::Test {
 protected:
  // Registers a record around a new fake effect; `fake` stays valid while the record lives.
  int64_t registerFake(int32_t channels, int32_t chunk, int32_t readPerRun, VeltraEngine::Settings settings = {}) {
    auto effect = std::make_unique<FakePullEffect>(channels, chunk, readPerRun);
    // Taken before the record receives ownership below. After destroyEngine the pointer may
    // dangle, so tests read the counters first.
    fake = effect.get();
    const VeltraInputInfo info{44100.0f, channels};
    // Undoes any earlier change to shortBy, entered or release, which is why tests set these after
    // calling registerFake.
    Host::reset(channels);
    return Veltra::registerEngine(std::make_shared<VeltraEngine>(
        info, std::make_unique<ProcessingInfo>(info), std::move(effect), AudioBuffer(channels, chunk), settings));
  }

  FakePullEffect* fake = nullptr;
};

TEST_F(VeltraTest, InterleavesExactlyTheFramesProducedAndNothingMore) {
  for (int32_t channels : {1, 2, 3, 8}) {
    SCOPED_TRACE(channels);
    const int64_t handle = registerFake(channels, 8, 8);
    fake->results = {3};
    // The effect writes values of 1 and above, so a remaining -99 shows a float that was not
    // touched.
    std::vector<float> output(static_cast<std::size_t>(8 * channels), -99.0f);
    ASSERT_EQ(3, CVeltra::process(nullptr, handle, &Host::callback, output.data()));
    for (int32_t f = 0; f < 3; ++f) {
      for (int32_t c = 0; c < channels; ++c) {
        // With 2 channels, frame 1 of channel 1 sits at index 3 and holds 102.
        EXPECT_EQ(static_cast<float>(100 * c + f + 1), output[static_cast<std::size_t>(f * channels + c)]);
      }
    }
    for (std::size_t i = static_cast<std::size_t>(3 * channels); i < output.size(); ++i) {
      EXPECT_EQ(-99.0f, output[i]) << "written past n x channels at " << i;
    }
    EXPECT_EQ(1, CVeltra::destroyEngine(nullptr, handle));
  }
}

TEST_F(VeltraTest, NoFrameProducedIsMinusOneAndLeavesTheOutputAlone) {
  // Both an empty run and a negative count must reach the host as the same -1, never as 0 or -3.
  for (int32_t produced : {0, -3}) {
    const int64_t handle = registerFake(2, 4, 4);
    fake->results = {produced};
    std::vector<float> output(8, -99.0f);
    EXPECT_EQ(-1, CVeltra::process(nullptr, handle, &Host::callback, output.data()));
    EXPECT_EQ(std::vector<float>(8, -99.0f), output);
    CVeltra::destroyEngine(nullptr, handle);
  }
}

struct PrimingCase {
  double ratio;
  int runs;  // all runs, the first included
};

TEST_F(VeltraTest, PrimingRunsThirtyTimesTheStretchPlusOneAndReportsTheLag) {
  // The stretch is the larger of the ratio and its inverse: 0.25 counts as 4 and gives 30 x 4 + 1
  // = 121 runs, and 1.5 gives 45 + 1 = 46.
  const std::vector<PrimingCase> cases = {{1.0, 31}, {0.5, 61}, {2.0, 61}, {0.25, 121}, {4.0, 121}, {1.5, 46}};
  for (const PrimingCase& c : cases) {
    SCOPED_TRACE(c.ratio);
    const int64_t handle = registerFake(2, 64, 100);
    // At ratio 0.5 there are 61 runs, which read 6100 frames and produce 3904, so the lag is 3050
    // - 3904 = -854. A negative lag is therefore a normal result.
    const double lag = CVeltra::prepareRealtime(nullptr, handle, c.ratio);
    EXPECT_EQ(c.runs, fake->runs);
    EXPECT_EQ(int64_t{100} * c.runs, fake->framesRead);
    // Frames read scaled by the given ratio, less the frames produced: here 100 r - 64 per run.
    EXPECT_EQ(static_cast<double>(100 * c.runs) * c.ratio - static_cast<double>(64 * c.runs), lag);
    // Frames were read, yet all of them were zero and the host was not asked for input.
    EXPECT_FALSE(fake->readSound);
    EXPECT_EQ(0, Host::calls.load());

    // The next process call reads from the host again.
    std::vector<float> output(128);
    // The result counts frames, not floats: 64 frames of 2 channels fill the 128 floats.
    EXPECT_EQ(64, CVeltra::process(nullptr, handle, &Host::callback, output.data()));
    EXPECT_EQ(1, Host::calls.load());
    EXPECT_TRUE(fake->readSound);
    CVeltra::destroyEngine(nullptr, handle);
  }
}

TEST(VeltraPrimingLagTest, OnlyALagOfExactlyMinusOneIsMovedOffTheFailureValue) {
  // The closest double to -1 on the side of zero, so the shifted lag loses practically nothing but
  // can no longer be taken for the -1.0 that prepareRealtime returns on failure.
  const double above = std::nextafter(-1.0, 0.0);
  EXPECT_EQ(above, Veltra::primingLag(-1.0));
  EXPECT_LT(-1.0, Veltra::primingLag(-1.0));
  // Includes both direct neighbours of -1, so a comparison with a tolerance would fail here. The
  // two zeros compare equal, so the sign of zero is not checked.
  for (double lag : {0.0, -0.0, 0.5, -0.5, -1.5, -2.0, 1.0, above, std::nextafter(-1.0, -2.0), -31.0 * 64.0}) {
    EXPECT_EQ(lag, Veltra::primingLag(lag)) << lag;
  }
}

TEST_F(VeltraTest, PrimingAfterTheInputEndedReadsNothing) {
  const int64_t handle = registerFake(1, 64, 100);
  // The host delivers 99 of the 100 frames wanted, and this short read ends the input.
  Host::shortBy = 1;
  std::vector<float> output(64);
  EXPECT_EQ(64, CVeltra::process(nullptr, handle, &Host::callback, output.data()));
  // The 31 runs read 0 frames and still produce 64 each, so the lag is 0 x 1.0 - 1984.
  EXPECT_EQ(-31.0 * 64.0, CVeltra::prepareRealtime(nullptr, handle, 1.0));
  EXPECT_EQ(1, Host::calls.load());
  CVeltra::destroyEngine(nullptr, handle);
}

TEST_F(VeltraTest, PrimingRefusesRatiosOutsideTheEngineRange) {
  const int64_t handle = registerFake(1, 64, 100);
  // 0.25 and 4.0 are accepted in the priming test above, so 0.2499 and 4.0001 lie just outside the
  // limits. NaN needs its own case because every ordered comparison with it is false.
  for (double ratio : {0.0, -0.0, -1.0, 0.2499, 4.0001, std::numeric_limits<double>::quiet_NaN(),
                       std::numeric_limits<double>::infinity()}) {
    EXPECT_EQ(-1.0, CVeltra::prepareRealtime(nullptr, handle, ratio)) << ratio;
  }
  EXPECT_EQ(0, fake->runs);
  CVeltra::destroyEngine(nullptr, handle);
}

TEST_F(VeltraTest, FailuresStopAtTheBoundaryWithAReportAndKeepTheEngine) {
  const int64_t handle = registerFake(2, 16, 16);
  std::vector<float> output(32);

  // One capture spans both calls, so the two null-argument messages are looked for in the same
  // text.
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, CVeltra::process(nullptr, handle, nullptr, output.data()));
  EXPECT_EQ(-1, CVeltra::process(nullptr, handle, &Host::callback, nullptr));
  std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, report.find("veltra_process failed"));
  EXPECT_NE(std::string::npos, report.find("input callback is null"));
  EXPECT_NE(std::string::npos, report.find("output buffer is null"));
  EXPECT_EQ(0, fake->runs);
  EXPECT_EQ(0, Host::calls.load());

  // Stays on for both entry points below, which must each turn the exception into their own
  // failure value, -1 and -1.0.
  fake->failure = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, CVeltra::process(nullptr, handle, &Host::callback, output.data()));
  EXPECT_EQ(-1.0, CVeltra::prepareRealtime(nullptr, handle, 1.0));
  report = testing::internal::GetCapturedStderr();
  const std::string engine = "engine " + std::to_string(handle);
  EXPECT_NE(std::string::npos, report.find("veltra_process failed on " + engine + ": scripted failure (raised in "))
      << report;
  EXPECT_NE(std::string::npos, report.find("FakePullEffect::process")) << report;
  EXPECT_NE(std::string::npos, report.find(", ploven::common::utils::OutOfRange)\n\tat veltra::callback::CVeltra::process\n"))
      << report;
  EXPECT_NE(std::string::npos, report.find("veltra_prepareRealtime failed on " + engine + ": scripted failure"))
      << report;

  // The handle still resolves after the exceptions, and the same engine produces a full block once
  // the switch is off.
  EXPECT_EQ(16, CVeltra::getOutputChunkLength(nullptr, handle));
  fake->failure = false;
  EXPECT_EQ(16, CVeltra::process(nullptr, handle, &Host::callback, output.data()));
  EXPECT_EQ(1, CVeltra::destroyEngine(nullptr, handle));
}

// A failure without a message is told by its kind in words and the place that raised it, and
// the engine by its handle and settings.
TEST_F(VeltraTest, AReportNamesTheEngineAndTheCauseOfAFailureWithoutAMessage) {
  // The settings are given as ratio, quality and transient sensitivity, whereas the report lists
  // quality first and ratio after the channel count.
  const int64_t handle = registerFake(2, 16, 16, VeltraEngine::Settings{1.5, 4, 0.25f});
  std::vector<float> output(32);
  fake->failWithoutMessage = true;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, CVeltra::process(nullptr, handle, &Host::callback, output.data()));
  const std::string report = testing::internal::GetCapturedStderr();
  const std::string expected = "veltra_process failed on engine " + std::to_string(handle) +
                               " (quality 4, 44100 Hz, 2 channels, ratio 1.5, transient sensitivity 0.25): an "
                               "operation called in a state that does not allow it (raised in ";
  // Position 0 means that nothing else was written to stderr before the report.
  EXPECT_EQ(0u, report.find(expected)) << report;
  // Only the end of the path is compared, so the build directory does not matter, but renaming
  // this source file does.
  const std::string place = "VeltraTest.cpp:" + std::to_string(fake->failLine) + ", ploven::common::utils::InvalidState)\n";
  EXPECT_NE(std::string::npos, report.find(place)) << report;
  EXPECT_NE(std::string::npos, report.find("FakePullEffect::process(")) << report;
  EXPECT_EQ(1, CVeltra::destroyEngine(nullptr, handle));

  // Once the engine is gone, the report says so.
  EXPECT_EQ("engine " + std::to_string(handle) + " (not registered)", Veltra::describeEngine(handle));
}

TEST_F(VeltraTest, AnEngineDestroyedDuringACallStaysWholeUntilTheCallReturns) {
  const int64_t handle = registerFake(2, 32, 32);
  std::promise<void> entered;
  std::promise<void> release;
  std::future<void> callbackEntered = entered.get_future();
  // Both must be in place before the thread starts, since the callback reads them there.
  Host::entered = &entered;
  Host::release = release.get_future().share();

  std::vector<float> output(64, -1.0f);
  int32_t produced = 0;
  std::thread caller([&] { produced = CVeltra::process(nullptr, handle, &Host::callback, output.data()); });
  // Without this wait the destroy below could run before process has looked up the handle, and the
  // call would fail instead of overlapping.
  callbackEntered.wait();
  // The callback is running and writing into the engine's scratch buffer right now.
  EXPECT_EQ(1, CVeltra::destroyEngine(nullptr, handle));
  // The handle is gone at once, even though the call is still running: lookups fail and a second
  // destroy returns 0.
  EXPECT_EQ(-1, CVeltra::getOutputChunkLength(nullptr, handle));
  EXPECT_EQ(0, CVeltra::destroyEngine(nullptr, handle));
  // Has to come before the join, because the caller thread is blocked on this promise.
  release.set_value();
  caller.join();
  // The join makes the plain int visible here. Results are checked through it and the output,
  // since the effect may already be freed.
  EXPECT_EQ(32, produced);
  EXPECT_EQ(1.0f, output[0]);
  EXPECT_EQ(101.0f, output[1]);
}

// Each call turns the real-time flag on for its own thread, except a creation with settings out
// of range and a process call on an unknown handle.
TEST_F(VeltraTest, EntriesTurnOnTheRealTimeFlagOfTheirThread) {
  struct Entry {
    const char* what;
    std::function<void()> call;
    bool setsFlag;
  };
  std::vector<float> output(8);
  const std::vector<Entry> entries = {
      {"create, bad settings", [] { CVeltra::createEngine(nullptr, 1.0f, 1, 1.0, 1, 0.5f); }, false},
      {"process, unknown handle", [&] { CVeltra::process(nullptr, -7, &Host::callback, output.data()); }, false},
      {"destroy, unknown handle", [] { CVeltra::destroyEngine(nullptr, -7); }, true},
      {"chunk length, unknown handle", [] { CVeltra::getOutputChunkLength(nullptr, -7); }, true},
      {"priming, unknown handle", [] { CVeltra::prepareRealtime(nullptr, -7, 1.0); }, true},
  };
  for (const Entry& entry : entries) {
    // Starts as the opposite of the expected value, so an entry whose thread did not store the
    // flag fails.
    bool flag = !entry.setsFlag;
    // A new thread for each entry keeps a flag set by one call from being seen by the next.
    std::thread([&] {
      entry.call();
      flag = marlith::utils::GlobalSettings::realtimeFlag.get();
    }).join();
    EXPECT_EQ(entry.setsFlag, flag) << entry.what;
  }
  // The counterpart of the unknown-handle case: the same entry point does set the flag once the
  // handle resolves.
  const int64_t handle = registerFake(1, 8, 8);
  bool flag = false;
  std::thread([&] {
    CVeltra::process(nullptr, handle, &Host::callback, output.data());
    flag = marlith::utils::GlobalSettings::realtimeFlag.get();
  }).join();
  EXPECT_TRUE(flag) << "process on a registered engine";
  CVeltra::destroyEngine(nullptr, handle);
}

// A host stream of a fixed number of frames of 0.25, then a short read (no user data, so the
// count is static).
struct FixedStream {
  static inline int64_t left = 0;
  static int32_t callback(float* out, int32_t wanted) {
    // With 6001 frames left and blocks of 1024, five reads are full, the sixth returns 881 and
    // later ones return 0. The minimum is taken in 64 bits and never exceeds wanted, so the
    // narrowing loses nothing.
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(wanted, left));
    std::fill(out, out + n, 0.25f);
    left -= n;
    return n;
  }
};

// At qualities 3 to 5 the plugin's output is trimmed to the stream's input, padded by the
// bridge with the rounded input latency, times the ratio; the bridge then drops the rounded
// output latency at the start. So the host receives (int)((N + pad) x ratio + 0.5) - skip frames.
TEST(VeltraLengthTest, SampleAccurateQualitiesDeliverTheRoundedStretchOfTheInput) {
  struct Case {
    int32_t quality;
    double ratio;
  };
  const Case cases[] = {{3, 0.5}, {4, 2.0}, {5, 0.75}};
  // An odd length, so that ratios such as 0.5 and 0.75 can give fractional lengths and the
  // rounding matters.
  constexpr int64_t frames = 6001;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.quality);
    const int64_t handle = Veltra::createEngine(44100.0f, 1, c.ratio, c.quality, 0.5f);
    ASSERT_GE(handle, 1);
    // Holding the record keeps the bridge pointer below valid for the whole case.
    const std::shared_ptr<VeltraEngine> record = Veltra::find(handle);
    const auto* bridge = dynamic_cast<const ploven::engine::bridges::McPullFromMcPull*>(record->plugin.get());
    ASSERT_NE(bridge, nullptr);
    const int64_t pad = bridge->inputLatencyPadding();
    const int64_t skip = bridge->outputLatencyToSkip();
    // With a skip of 0 the subtraction in the expected length would go untested.
    ASSERT_GE(skip, 1);

    FixedStream::left = frames;
    std::vector<float> output(static_cast<std::size_t>(record->buffers.frames()));
    int64_t total = 0;
    // The limit turns an engine that never reports its end into a wrong total instead of an
    // endless loop.
    for (int calls = 0; calls < 1000; ++calls) {
      const int32_t n = CVeltra::process(nullptr, handle, &FixedStream::callback, output.data());
      if (n == -1) {
        break;
      }
      total += n;
    }
    // With a pad of 100 and ratio 0.5 this is 6101 x 0.5 + 0.5 = 3051, from which the skipped
    // frames are then taken.
    const double stretched = static_cast<double>(frames + pad) * c.ratio + 0.5;
    EXPECT_EQ(total, ploven::common::utils::toLong(stretched) - skip) << "pad " << pad << ", skip " << skip;
    // The end is lasting: another call after the first -1 returns -1 again.
    EXPECT_EQ(-1, CVeltra::process(nullptr, handle, &FixedStream::callback, output.data()));
    EXPECT_EQ(1, CVeltra::destroyEngine(nullptr, handle));
  }
}

}  // namespace
}  // namespace veltra::callback
