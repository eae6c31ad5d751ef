// The exported functions as a host sees them: this test links the shared library alone.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "veltra.h"

namespace {

// NaN compares false with everything, so a range check written as "refuse if below or above" would
// let it through. The settings table therefore has a NaN row for the rate, the ratio and the
// sensitivity.
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

// The callback has no user-data argument; its state is per thread so tests stay independent.
struct Input {
  int64_t frames = 0;       // frames to deliver in all; then the callback returns short
  int32_t channels = 1;
  int64_t position = 0;
  int calls = 0;
  // Counts requests made after a short return. A short return ends the input, so a test that
  // drains an engine expects this to stay 0.
  int callsAfterEnd = 0;
  bool ended = false;
  int32_t extraOnce = 0;    // frames beyond the request reported on the next call
  int32_t lastWanted = 0;
  static thread_local Input current;

  // Hands out the next part of the sine from the calling thread's state. Assigning a fresh Input
  // to current restarts the stream and clears every counter, so tests do that before the engine
  // runs.
  static int32_t callback(float* frames, int32_t wanted) {
    Input& in = current;
    ++in.calls;
    in.lastWanted = wanted;
    if (in.ended) {
      ++in.callsAfterEnd;
    }
    // The over-report is made once and neither writes to the buffer nor moves the position. The
    // next call therefore delivers the samples that this one held back.
    if (in.extraOnce != 0) {
      const int32_t extra = in.extraOnce;
      in.extraOnce = 0;
      return wanted + extra;
    }
    const int64_t left = in.frames - in.position;
    // The remaining count is narrowed to 32 bits only when it is below wanted, so the cast cannot
    // overflow. With 5000 frames left and 2048 wanted, n is 2048; with 904 left it is 904.
    const int32_t n = left < wanted ? static_cast<int32_t>(left) : wanted;
    for (int32_t i = 0; i < n; ++i, ++in.position) {
      // Channel c carries the same sine scaled by 2^-c, so the outputs must keep those scales.
      const float x = static_cast<float>(std::sin(2.0 * 3.14159265358979323846 * 440.0 * in.position / 44100.0));
      for (int32_t c = 0; c < in.channels; ++c) {
        // Scaling by a power of two changes only the exponent, so it adds no rounding: a sample of
        // 0.5 becomes 0.25 on channel 1 and 0.125 on channel 2. The exact comparison in drain
        // relies on this.
        frames[i * in.channels + c] = std::ldexp(x, -c);
      }
    }
    // If the frames run out exactly at the end of a request, n equals wanted and the input has not
    // ended yet. The next call then returns 0 and ends it.
    if (n < wanted) {
      in.ended = true;
    }
    return n;
  }
};
thread_local Input Input::current;

int64_t create(float rate, int32_t channels, double ratio, int32_t quality, float sensitivity) {
  return veltra_createEngine(nullptr, rate, channels, ratio, quality, sensitivity);
}

// One row of the settings table. The fields after the label stand in the order of the arguments of
// create, and accepted is the expected outcome.
struct Settings {
  const char* what;
  float rate;
  int32_t channels;
  double ratio;
  int32_t quality;
  float sensitivity;
  bool accepted;
};

TEST(CVeltraTest, SettingsAreAcceptedAtTheirBoundsAndRefusedBeyond) {
  // Each row moves one setting away from 44100 Hz, 1 channel, ratio 1.0, quality 1 and sensitivity
  // 0.5, so a wrong result points at that setting. The bounds themselves are accepted; the nearest
  // rows beyond them are not.
  const std::vector<Settings> cases = {
      {"lowest rate", 32000.0f, 1, 1.0, 1, 0.5f, true},
      {"highest rate", 192000.0f, 1, 1.0, 1, 0.5f, true},
      {"rate below", 31999.0f, 1, 1.0, 1, 0.5f, false},
      {"rate above", 192001.0f, 1, 1.0, 1, 0.5f, false},
      {"rate NaN", nan, 1, 1.0, 1, 0.5f, false},
      {"8 channels", 44100.0f, 8, 1.0, 1, 0.5f, true},
      {"0 channels", 44100.0f, 0, 1.0, 1, 0.5f, false},
      {"9 channels", 44100.0f, 9, 1.0, 1, 0.5f, false},
      {"lowest ratio", 44100.0f, 1, 0.25, 1, 0.5f, true},
      {"highest ratio", 44100.0f, 1, 4.0, 1, 0.5f, true},
      {"ratio below", 44100.0f, 1, 0.2499, 1, 0.5f, false},
      {"ratio above", 44100.0f, 1, 4.0001, 1, 0.5f, false},
      {"ratio NaN", 44100.0f, 1, std::nan(""), 1, 0.5f, false},
      {"quality 0", 44100.0f, 1, 1.0, 0, 0.5f, false},
      {"quality 6", 44100.0f, 1, 1.0, 6, 0.5f, false},
      {"quality 5", 44100.0f, 1, 1.0, 5, 0.5f, true},
      {"sensitivity -0.0", 44100.0f, 1, 1.0, 1, -0.0f, true},
      {"sensitivity 1.0", 44100.0f, 1, 1.0, 1, 1.0f, true},
      {"sensitivity above", 44100.0f, 1, 1.0, 1, 1.0001f, false},
      {"sensitivity below", 44100.0f, 1, 1.0, 1, -0.0001f, false},
      {"sensitivity NaN", 44100.0f, 1, 1.0, 1, nan, false},
  };
  for (const Settings& c : cases) {
    SCOPED_TRACE(c.what);
    // GoogleTest allows one capture of standard error at a time, so it is closed straight after
    // the creation, before any check and before the next row opens its own.
    testing::internal::CaptureStderr();
    const int64_t handle = create(c.rate, c.channels, c.ratio, c.quality, c.sensitivity);
    const std::string report = testing::internal::GetCapturedStderr();
    if (c.accepted) {
      EXPECT_GE(handle, 1);
      EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
    } else {
      EXPECT_EQ(0, handle);
      EXPECT_EQ("", report) << "settings out of range are refused without a report";
    }
  }
}

// Handles count from 1 in a fresh process, so the test runs itself again in a new one.
TEST(CVeltraTest, HandlesFollowCreationOrderAndAreNeverReused) {
  if (std::getenv("VELTRA_FRESH_PROCESS") == nullptr) {
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    const std::string command =
        "VELTRA_FRESH_PROCESS=1 '" + self + "' --gtest_filter=CVeltraTest.HandlesFollowCreationOrderAndAreNeverReused";
    const int status = std::system(command.c_str());
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(0, WEXITSTATUS(status));
    return;
  }
  EXPECT_EQ(1, create(44100.0f, 1, 1.0, 1, 0.5f));
  EXPECT_EQ(0, create(10.0f, 1, 1.0, 1, 0.5f));  // refused: uses up no handle
  EXPECT_EQ(2, create(48000.0f, 2, 2.0, 1, 0.5f));
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, 1));
  EXPECT_EQ(3, create(44100.0f, 1, 0.5, 1, 0.0f));
  EXPECT_EQ(-1, veltra_getOutputChunkLength(nullptr, 1));
  EXPECT_EQ(256, veltra_getOutputChunkLength(nullptr, 3));  // quality 1 at ratio 0.5: overlap 16
  // A creation that fails after its settings were accepted (a quality this build may lack) takes
  // no handle either.
  testing::internal::CaptureStderr();
  const int64_t pyramid = create(44100.0f, 1, 1.0, 3, 0.5f);
  testing::internal::GetCapturedStderr();
  EXPECT_TRUE(pyramid == 0 || pyramid == 4) << pyramid;
  EXPECT_EQ(pyramid == 0 ? 4 : 5, create(44100.0f, 1, 1.0, 1, 0.5f));
}

TEST(CVeltraTest, DestroyingTwiceRemovesOnce) {
  const int64_t handle = create(44100.0f, 2, 1.0, 1, 0.5f);
  ASSERT_GE(handle, 1);
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
  EXPECT_EQ(0, veltra_destroyEngine(nullptr, handle));
}

TEST(CVeltraTest, UnknownHandlesGiveTheFailureValuesAndNeverCallTheCallback) {
  const int64_t destroyed = create(44100.0f, 1, 1.0, 1, 0.5f);
  ASSERT_GE(destroyed, 1);
  ASSERT_EQ(1, veltra_destroyEngine(nullptr, destroyed));
  // Plenty of input is ready and the call counter starts at 0, so the check after the loop covers
  // the calls on all the handles together.
  Input::current = Input{1000000, 1};
  std::vector<float> output(1 << 16);
  // A handle that was valid once, one not given out yet, the 0 that a refused creation returns, a
  // negative one and both ends of the 64-bit range.
  for (int64_t handle : {destroyed, destroyed + 1000, int64_t{0}, int64_t{-1}, std::numeric_limits<int64_t>::min(),
                         std::numeric_limits<int64_t>::max()}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(-1, veltra_getOutputChunkLength(nullptr, handle));
    EXPECT_EQ(-1, veltra_process(nullptr, handle, &Input::callback, output.data()));
    EXPECT_EQ(-1.0, veltra_prepareRealtime(nullptr, handle, 1.0));
    EXPECT_EQ(0, veltra_destroyEngine(nullptr, handle));
  }
  EXPECT_EQ(0, Input::current.calls);
}

// The whole report of a failed call, as a host developer reads it on standard error: the
// function, the engine with its settings, what went wrong and where, and where it stopped.
TEST(CVeltraTest, AFailedCallReportsTheEngineAndTheCause) {
  const int64_t handle = create(48000.0f, 2, 1.5, 2, 0.25f);
  ASSERT_GE(handle, 1);
  std::vector<float> output(static_cast<std::size_t>(veltra_getOutputChunkLength(nullptr, handle)) * 2);
  Input::current = Input{1000000, 2};
  // This has to come after the assignment of the whole Input, which sets extraOnce back to 0.
  Input::current.extraOnce = 3;
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, veltra_process(nullptr, handle, &Input::callback, output.data()));
  const std::string report = testing::internal::GetCapturedStderr();
  // The engine chooses how many frames to ask for, so the expected message is built from the
  // request that the callback recorded. A request of 1000 would read "returned 1003 frames, 1000
  // wanted".
  const int32_t wanted = Input::current.lastWanted;
  const std::string head = "veltra_process failed on engine " + std::to_string(handle) +
                           " (quality 2, 48000 Hz, 2 channels, ratio 1.5, transient sensitivity 0.25): input callback "
                           "returned " + std::to_string(wanted + 3) + " frames, " + std::to_string(wanted) +
                           " wanted (raised in ";
  // Position 0 means that the report begins with this text. The source line number is matched
  // nowhere: the file check stops at the colon before it, so edits to that file do not break the
  // test.
  EXPECT_EQ(0u, report.find(head)) << report;
  EXPECT_NE(std::string::npos, report.find("veltra::callback::CAudioCallbackWrapper::read(")) << report;
  EXPECT_NE(std::string::npos, report.find(" at veltra/callback/CAudioCallbackWrapper.cpp:")) << report;
  const std::string tail = ", ploven::common::utils::OutOfRange)\n\tat veltra::callback::CVeltra::process\n";
  ASSERT_GE(report.size(), tail.size());
  EXPECT_EQ(tail, report.substr(report.size() - tail.size())) << report;
  // The report holds two newlines in all, and the tail checked above contains both, so nothing
  // before it may break the line.
  EXPECT_EQ(1, std::count(report.begin(), report.end(), '\n') - 1) << "one line for the failure, one for where it stopped";

  // A null callback is refused before the engine runs, and named as such.
  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, veltra_process(nullptr, handle, nullptr, output.data()));
  const std::string refused = testing::internal::GetCapturedStderr();
  EXPECT_EQ(0u, refused.find("veltra_process failed on engine " + std::to_string(handle) +
                             " (quality 2, 48000 Hz, 2 channels, ratio 1.5, transient sensitivity 0.25): input "
                             "callback is null (raised in "))
      << refused;
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
}

TEST(CVeltraTest, CallbackReportingMoreThanWantedFailsWithAReportAndTheInputGoesOn) {
  const int64_t handle = create(44100.0f, 2, 1.0, 1, 0.5f);
  ASSERT_GE(handle, 1);
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  std::vector<float> output(static_cast<std::size_t>(chunk) * 2);
  Input::current = Input{1000000, 2};
  Input::current.extraOnce = 1;

  testing::internal::CaptureStderr();
  EXPECT_EQ(-1, veltra_process(nullptr, handle, &Input::callback, output.data()));
  const std::string report = testing::internal::GetCapturedStderr();
  EXPECT_NE(std::string::npos, report.find("veltra_process failed")) << report;
  EXPECT_NE(std::string::npos, report.find("OutOfRange")) << report;

  const int callsBefore = Input::current.calls;
  // The callback cleared extraOnce when it over-reported, so this call gets honest counts. Output
  // alone could come from frames already buffered, which is why the callback count must rise as
  // well.
  EXPECT_GE(veltra_process(nullptr, handle, &Input::callback, output.data()), 1);
  EXPECT_GT(Input::current.calls, callsBefore) << "the input must not have ended";
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
}

// Runs the engine until it reports the end; returns the total frames and checks the frame
// layout of every call against the scales of the input channels.
int64_t drain(int64_t handle, int32_t channels, int maxCalls) {
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  const std::size_t room = static_cast<std::size_t>(chunk) * static_cast<std::size_t>(channels);
  constexpr float sentinel = -1234.5f;
  // The 64 floats beyond a full chunk catch writes past the end. The sentinel lies far outside the
  // input's range of -1 to 1, so output is not mistaken for it.
  std::vector<float> output(room + 64);
  int64_t total = 0;
  for (int call = 0; call < maxCalls; ++call) {
    std::fill(output.begin(), output.end(), sentinel);
    const int32_t n = veltra_process(nullptr, handle, &Input::callback, output.data());
    // The value -1 marks the end of the stream but also a failed call, so callers have to check
    // the total or the input's state to tell the two apart.
    if (n == -1) {
      return total;
    }
    EXPECT_GE(n, 1);
    EXPECT_LE(n, chunk);
    const std::size_t used = static_cast<std::size_t>(n) * static_cast<std::size_t>(channels);
    // The scan starts right after the frames reported, not after the chunk. With 2 channels and n
    // = 1000 it begins at index 2000, so a short last chunk must leave the rest of its room
    // untouched.
    for (std::size_t i = used; i < output.size(); ++i) {
      if (output[i] != sentinel) {
        ADD_FAILURE() << "written past n x channels at " << i << " (n = " << n << ")";
        break;
      }
    }
    // Channel c was fed the input scaled by 2^-c: an exact scale survives the whole chain, so
    // every frame must hold that pattern, and a swap or shift of channels breaks it.
    for (int32_t f = 0; f < n; ++f) {
      const float first = output[static_cast<std::size_t>(f * channels)];
      for (int32_t c = 1; c < channels; ++c) {
        if (output[static_cast<std::size_t>(f * channels + c)] != std::ldexp(first, -c)) {
          ADD_FAILURE() << "frame " << f << " channel " << c << " breaks the interleaved layout";
          return total;
        }
      }
    }
    total += n;
  }
  ADD_FAILURE() << "the engine did not end";
  return total;
}

TEST(CVeltraTest, InterleavedOutputKeepsEachChannelInItsSlot) {
  for (int32_t channels : {2, 3}) {
    SCOPED_TRACE(channels);
    const int64_t handle = create(44100.0f, channels, 1.5, 1, 0.5f);
    ASSERT_GE(handle, 1);
    Input::current = Input{20000, channels};
    const int64_t total = drain(handle, channels, 1000);
    // At ratio 1.5 the 20000 input frames give about 30000. The loose bound still fails if the
    // engine stops early or does not stretch.
    EXPECT_GT(total, 20000);
    EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
  }
}

TEST(CVeltraTest, AShortCallbackEndsTheInputForGood) {
  const int64_t handle = create(44100.0f, 1, 2.0, 1, 0.5f);
  ASSERT_GE(handle, 1);
  Input::current = Input{5000, 1};
  drain(handle, 1, 1000);
  EXPECT_TRUE(Input::current.ended);
  // Output continues after the short return while the engine empties what it holds, and during
  // that time it must not ask for input again.
  EXPECT_EQ(0, Input::current.callsAfterEnd);
  std::vector<float> output(static_cast<std::size_t>(veltra_getOutputChunkLength(nullptr, handle)));
  const int callsAtEnd = Input::current.calls;
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(-1, veltra_process(nullptr, handle, &Input::callback, output.data()));
  }
  EXPECT_EQ(callsAtEnd, Input::current.calls);
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
}

TEST(CVeltraTest, PrimingRunsOnSilenceAndHandsTheInputBackToTheCallback) {
  const int64_t handle = create(44100.0f, 1, 1.0, 1, 0.5f);
  ASSERT_GE(handle, 1);
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  // The input is in place before priming, so a read that went to the callback by mistake would
  // show in its call count.
  Input::current = Input{1000000, 1};
  const double lag = veltra_prepareRealtime(nullptr, handle, 1.0);
  EXPECT_EQ(0, Input::current.calls);
  // The silence read is a whole number of frames: the lag plus the 31 chunks produced.
  const double silenceRead = lag + 31.0 * chunk;
  EXPECT_EQ(std::floor(silenceRead), silenceRead);
  // This also catches a failed priming: -1 is a whole number and passes the check above, but it
  // puts the sum below 31 chunks.
  EXPECT_GE(silenceRead, 31.0 * chunk);
  std::vector<float> output(static_cast<std::size_t>(chunk));
  EXPECT_EQ(chunk, veltra_process(nullptr, handle, &Input::callback, output.data()));
  EXPECT_GT(Input::current.calls, 0);
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
}

// Stereo 44.1 kHz at quality 2 and ratio 1.5, after three chunks of input, leaves the engine
// exactly one frame ahead on the first priming and again on the fourth; -1.0 is the failure
// value, so that lag comes back as the nearest double above it.
TEST(CVeltraTest, APrimingLagOfExactlyMinusOneIsNotTheFailureValue) {
  const int64_t handle = create(44100.0f, 2, 1.5, 2, 0.5f);
  ASSERT_GE(handle, 1);
  Input::current = Input{1000000, 2};
  std::vector<float> output(static_cast<std::size_t>(veltra_getOutputChunkLength(nullptr, handle)) * 2);
  for (int call = 0; call < 3; ++call) {
    ASSERT_GE(veltra_process(nullptr, handle, &Input::callback, output.data()), 1);
  }
  const double justAbove = std::nextafter(-1.0, 0.0);
  std::vector<double> lags;
  for (int priming = 0; priming < 4; ++priming) {
    lags.push_back(veltra_prepareRealtime(nullptr, handle, 1.5));
  }
  EXPECT_EQ(justAbove, lags[0]);
  EXPECT_EQ(0.5, lags[1]);
  EXPECT_EQ(0.5, lags[2]);
  EXPECT_EQ(justAbove, lags[3]);
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
}

TEST(CVeltraTest, ContextEntryPointsWorkThroughTheLibrary) {
  veltra_Runtime* runtime = nullptr;
  veltra_ThreadContext* thread = nullptr;
  ASSERT_EQ(VELTRA_CONTEXT_OK, veltra_createRuntime(&runtime, &thread));
  EXPECT_EQ(thread, veltra_getCurrentThread(runtime));
  const int64_t handle = veltra_createEngine(thread, 44100.0f, 1, 1.0, 1, 0.5f);
  EXPECT_GE(handle, 1);
  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(thread));
  EXPECT_EQ(nullptr, veltra_getCurrentThread(runtime));
  // Engines belong to the process, not to a runtime.
  EXPECT_EQ(2048, veltra_getOutputChunkLength(nullptr, handle));
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
}

}  // namespace
