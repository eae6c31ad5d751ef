// Quality 1 end to end through the exported functions (this test links the shared library alone):
// pitch, length and determinism of the stretched output.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

#include "support/AllocationCounter.h"
#include "support/SignalMeasures.h"
#include "veltra.h"

namespace {

constexpr double pi = 3.14159265358979323846;
constexpr float rate = 44100.0f;

// A sine of `frames` frames on every channel, delivered through the C callback. The state is
// per thread, so engines on two threads read their own streams.
struct Sine {
  double frequency = 440.0;
  int64_t frames = 0;
  int32_t channels = 1;
  int64_t position = 0;
  static thread_local Sine current;

  static int32_t callback(float* out, int32_t wanted) {
    Sine& s = current;
    const int64_t left = s.frames - s.position;
    const int32_t n = left < wanted ? static_cast<int32_t>(left) : wanted;
    for (int32_t i = 0; i < n; ++i, ++s.position) {
      const float x = static_cast<float>(0.5 * std::sin(2.0 * pi * s.frequency * static_cast<double>(s.position) / rate));
      for (int32_t c = 0; c < s.channels; ++c) {
        out[i * s.channels + c] = x;
      }
    }
    return n;
  }
};
thread_local Sine Sine::current;

// Stretches the sine and returns channel 0 of the whole output.
std::vector<float> stretch(double frequency, int64_t frames, int32_t channels, double ratio) {
  Sine::current = Sine{frequency, frames, channels, 0};
  const int64_t handle = veltra_createEngine(nullptr, rate, channels, ratio, 1, 0.5f);
  EXPECT_GE(handle, 1);
  std::vector<float> result;
  if (handle < 1) {
    return result;
  }
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  std::vector<float> buffer(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(channels));
  for (int call = 0; call < 100000; ++call) {
    const int32_t n = veltra_process(nullptr, handle, &Sine::callback, buffer.data());
    if (n < 1) {
      break;
    }
    for (int32_t f = 0; f < n; ++f) {
      result.push_back(buffer[static_cast<std::size_t>(f * channels)]);
    }
  }
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
  return result;
}

// Frequency from upward zero crossings, each placed by linear interpolation between samples.
double measureFrequency(const std::vector<float>& x, std::size_t begin, std::size_t end) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = begin + 1; i < end; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
      if (first < 0.0) {
        first = t;
      }
      last = t;
      ++crossings;
    }
  }
  return crossings < 2 ? 0.0 : (crossings - 1) * static_cast<double>(rate) / (last - first);
}

using testing_support::rms;

TEST(CVeltraStretchTest, ASineKeepsItsPitchAndLevelAndTheLengthFollowsTheRatio) {
  const int64_t frames = 2 * 44100;
  // Below ratio 0.5 the input hop (2048 / ratio) is longer than the 4096-sample frame, and the
  // phase step across it pins a sine's frequency down only to within 44100 / hop Hz of the
  // nearest bin centre. So the sines below all ratios sit close to a bin centre (440 Hz is 1.4 Hz
  // below one; 278 bins is exact); 1234.5 Hz, 3.7 Hz off, is held to 0.5 % from ratio 0.5 up.
  const double binCentred = 278.0 * 44100.0 / 4096.0;
  struct Case {
    double frequency;
    double lowestRatio;
  };
  for (const Case& c : {Case{440.0, 0.25}, Case{binCentred, 0.25}, Case{1234.5, 0.5}}) {
    const double frequency = c.frequency;
    for (double ratio : {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0}) {
      if (ratio < c.lowestRatio) {
        continue;
      }
      SCOPED_TRACE(testing::Message() << frequency << " Hz at ratio " << ratio);
      const std::vector<float> out = stretch(frequency, frames, 1, ratio);
      const double expectedLength = static_cast<double>(frames) * ratio;
      // Quality 1 is not trimmed to the exact length, but the end of input is tracked to the
      // frame: only the rounding of the hops and latencies remains.
      EXPECT_NEAR(expectedLength, static_cast<double>(out.size()), 128.0);
      // Steady state: away from the fade-in and the tail.
      const std::size_t begin = 4096;
      const std::size_t end = static_cast<std::size_t>(expectedLength) - 4096;
      ASSERT_GT(out.size(), end);
      EXPECT_NEAR(frequency, measureFrequency(out, begin, end), frequency * 0.005);
      const double level = 20.0 * std::log10(rms(out, begin, end) / (0.5 / std::sqrt(2.0)));
      EXPECT_NEAR(0.0, level, 3.0) << "level in dB against the input";
    }
  }
}

void expectBitIdentical(const std::vector<float>& expected, const std::vector<float>& actual) {
  ASSERT_EQ(expected.size(), actual.size());
  EXPECT_EQ(0, std::memcmp(expected.data(), actual.data(), actual.size() * sizeof(float)));
}

TEST(CVeltraStretchTest, OutputIsBitIdenticalAcrossRunsAndThreads) {
  const int64_t frames = 44100;
  const std::vector<float> slower = stretch(440.0, frames, 2, 1.5);
  const std::vector<float> faster = stretch(523.25, frames, 2, 0.75);
  ASSERT_FALSE(slower.empty());
  ASSERT_FALSE(faster.empty());
  expectBitIdentical(slower, stretch(440.0, frames, 2, 1.5));

  // Two engines at once, each on its own thread, with the same and with different settings.
  std::vector<float> a;
  std::vector<float> b;
  std::vector<float> c;
  std::thread first([&] { a = stretch(440.0, frames, 2, 1.5); });
  std::thread second([&] { b = stretch(440.0, frames, 2, 1.5); });
  std::thread third([&] { c = stretch(523.25, frames, 2, 0.75); });
  first.join();
  second.join();
  third.join();
  expectBitIdentical(slower, a);
  expectBitIdentical(slower, b);
  expectBitIdentical(faster, c);
}

TEST(CVeltraStretchTest, SteadyStateProcessingAllocatesNothing) {
  for (int32_t channels : {1, 2}) {
    for (double ratio : {0.5, 1.0, 2.0}) {
      SCOPED_TRACE(testing::Message() << channels << " channels at ratio " << ratio);
      Sine::current = Sine{440.0, 10 * 44100, channels, 0};
      const int64_t handle = veltra_createEngine(nullptr, rate, channels, ratio, 1, 0.5f);
      ASSERT_GE(handle, 1);
      std::vector<float> buffer(static_cast<std::size_t>(veltra_getOutputChunkLength(nullptr, handle)) *
                                static_cast<std::size_t>(channels));
      // The first calls may allocate: the latency scratch block, the re-buffering block.
      for (int call = 0; call < 8; ++call) {
        ASSERT_GE(veltra_process(nullptr, handle, &Sine::callback, buffer.data()), 1);
      }
      testing_support::AllocationCounter counter;
      for (int call = 0; call < 32; ++call) {
        ASSERT_GE(veltra_process(nullptr, handle, &Sine::callback, buffer.data()), 1);
      }
      EXPECT_EQ(0u, counter.count());
      EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
    }
  }
}

}  // namespace
