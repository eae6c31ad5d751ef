// Non-finite and huge host samples, through the exported functions (this test links the shared
// library alone). One NaN, infinity or FLT_MAX used to turn an engine's stored phases and
// powers non-finite for the rest of the stream, with failed calls in between. A bad sample must
// now act exactly like its admitted value: 0 for a NaN or an infinity, the bound of its sign for
// a finite sample beyond it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "veltra.h"

namespace {

constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();
constexpr float bound = VELTRA_INPUT_BOUND;

// Per channel a triangle and a little integer noise (exact in float), with chosen samples
// overwritten; or, for the loudest stream the engine can be given, a square wave at the bound
// (period 100 frames) on every channel. The callback has no user data, so the stream is per
// thread.
struct Stream {
  struct Override {
    int64_t frame;
    int32_t channel;
    float value;
  };
  int64_t frames = 0;
  int32_t channels = 2;
  bool squareAtTheBound = false;
  std::vector<Override> overrides;
  int64_t position = 0;
  uint32_t lcg = 1u;
  static thread_local Stream current;

  float sample(int32_t channel) {
    if (squareAtTheBound) {
      return (position / 50) % 2 == 0 ? bound : -bound;
    }
    lcg = lcg * 1664525u + 1013904223u;
    const int64_t half = 50 + 31 * channel;
    const int64_t phase = position % (2 * half);
    const int64_t level = phase < half ? phase - half / 2 : half + half / 2 - phase;
    return static_cast<float>(level) * 0x1p-7f + static_cast<float>(static_cast<int32_t>(lcg >> 20) - 2048) * 0x1p-14f;
  }

  static int32_t callback(float* out, int32_t wanted) {
    Stream& s = current;
    const int64_t left = s.frames - s.position;
    const int32_t n = left < wanted ? static_cast<int32_t>(left) : wanted;
    for (int32_t i = 0; i < n; ++i, ++s.position) {
      for (int32_t c = 0; c < s.channels; ++c) {
        out[i * s.channels + c] = s.sample(c);
      }
      for (const Override& o : s.overrides) {
        if (o.frame == s.position) {
          out[i * s.channels + o.channel] = o.value;
        }
      }
    }
    return n;
  }
};
thread_local Stream Stream::current;

struct Rendered {
  std::vector<float> output;
  int failedCalls = 0;
  int64_t nonFinite = 0;
};

// Stretches `stream` to its end; every -1 before the callback has ended the input is a failure.
Rendered render(float rate, double ratio, int32_t quality, Stream stream) {
  Rendered r;
  const int32_t channels = stream.channels;
  Stream::current = std::move(stream);
  const int64_t handle = veltra_createEngine(nullptr, rate, channels, ratio, quality, 0.5f);
  EXPECT_GE(handle, 1);
  if (handle < 1) {
    return r;
  }
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  std::vector<float> buffer(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(channels));
  for (int call = 0; call < 100000; ++call) {
    const int32_t n = veltra_process(nullptr, handle, &Stream::callback, buffer.data());
    if (n < 1) {
      if (Stream::current.position < Stream::current.frames) {
        ++r.failedCalls;
        continue;
      }
      break;
    }
    for (int32_t i = 0; i < n * channels; ++i) {
      if (!std::isfinite(buffer[static_cast<std::size_t>(i)])) {
        ++r.nonFinite;
      }
    }
    r.output.insert(r.output.end(), buffer.begin(), buffer.begin() + n * channels);
  }
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
  return r;
}

struct Case {
  int32_t quality;
  float rate;
  int32_t channels;
  double ratio;
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "quality " << c.quality << ", " << c.rate << " Hz, " << c.channels << " channels, ratio " << c.ratio;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  char name[64];
  std::snprintf(name, sizeof name, "q%d_%dHz_%dch_r%03d", info.param.quality, static_cast<int>(info.param.rate),
                info.param.channels, static_cast<int>(info.param.ratio * 100.0 + 0.5));
  return name;
}

class CVeltraBadInputTest : public testing::TestWithParam<Case> {};

TEST_P(CVeltraBadInputTest, BadSamplesActAsTheirAdmittedValues) {
  const Case& c = GetParam();
  // 0.3 s: long enough for every level to see the bad samples and settle again.
  const int64_t frames = static_cast<int64_t>(c.rate) * 3 / 10;
  const auto at = [frames](int percent) { return frames * percent / 100; };
  struct Bad {
    float value;
    float admitted;
  };
  const std::vector<Bad> bad = {{nan, 0.0f}, {inf, 0.0f}, {-inf, 0.0f}, {FLT_MAX, bound}, {-FLT_MAX, -bound}};
  std::vector<Stream::Override> dirty;
  std::vector<Stream::Override> clean;
  for (std::size_t i = 0; i < bad.size(); ++i) {
    const int64_t frame = at(30 + 5 * static_cast<int>(i));
    const int32_t channel = static_cast<int32_t>(i % 2);
    dirty.push_back({frame, channel, bad[i].value});
    clean.push_back({frame, channel, bad[i].admitted});
  }
  for (int64_t k = 0; k < 100; ++k) {
    dirty.push_back({at(60) + k / 2, static_cast<int32_t>(k % 2), nan});
    clean.push_back({at(60) + k / 2, static_cast<int32_t>(k % 2), 0.0f});
  }

  const Rendered got = render(c.rate, c.ratio, c.quality, Stream{frames, c.channels, false, dirty});
  const Rendered expected = render(c.rate, c.ratio, c.quality, Stream{frames, c.channels, false, clean});
  EXPECT_EQ(0, got.failedCalls);
  EXPECT_EQ(0, got.nonFinite);
  EXPECT_EQ(0, expected.nonFinite);
  ASSERT_EQ(expected.output.size(), got.output.size());
  ASSERT_GT(got.output.size(), 0u);
  EXPECT_EQ(0, std::memcmp(expected.output.data(), got.output.data(), got.output.size() * sizeof(float)))
      << "output differs from that of the stream with the admitted values";
}

std::vector<Case> cases() {
  std::vector<Case> all;
  for (int32_t quality = 1; quality <= 5; ++quality) {
    for (float rate : {44100.0f, 96000.0f}) {
      for (double ratio : {0.5, 1.5, 3.0}) {
        all.push_back({quality, rate, 2, ratio});
      }
    }
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraBadInputTest, testing::ValuesIn(cases()), caseName);

class CVeltraInputBoundTest : public testing::TestWithParam<Case> {};

TEST_P(CVeltraInputBoundTest, FullScaleAtTheBoundStaysFinite) {
  const Case& c = GetParam();
  const Rendered r = render(c.rate, c.ratio, c.quality, Stream{static_cast<int64_t>(c.rate) / 5, c.channels, true, {}});
  EXPECT_EQ(0, r.failedCalls);
  EXPECT_EQ(0, r.nonFinite);
  ASSERT_GT(r.output.size(), 0u);
  // The stream really went through at its level (a stretched square peaks near 2x).
  float peak = 0.0f;
  for (const float x : r.output) {
    peak = std::max(peak, std::fabs(x));
  }
  EXPECT_GT(peak, bound / 2.0f);
  EXPECT_LT(peak, bound * 8.0f);
}

std::vector<Case> loudCases() {
  std::vector<Case> all;
  for (int32_t quality = 1; quality <= 5; ++quality) {
    all.push_back({quality, 32000.0f, 1, 4.0});
    all.push_back({quality, 44100.0f, 2, 1.5});
    all.push_back({quality, 192000.0f, 8, 0.25});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraInputBoundTest, testing::ValuesIn(loudCases()), caseName);

}  // namespace
