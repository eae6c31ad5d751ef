// Every output bit of the exported functions, pinned: one hash per row over a table of rates,
// channel counts, ratios, qualities and sensitivities. Speed work must keep every row; a change
// of behaviour changes only the rows it names. Links the shared library alone.
//
// The input is built from exact float arithmetic only (integer triangles, an integer LCG noise,
// single-sample clicks, a silent gap), so it is the same bits on every machine and libm. The rows
// marked `fade` take a stream that fades to digital silence through every subnormal instead, so
// that an environment or a platform that flushes subnormals shows.
// To print the current table (to paste after a deliberate change of output), run with
// VELTRA_GOLDEN_PRINT=1.
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "support/FadeSignal.h"
#include "veltra.h"

namespace {

// The test stream: per channel a triangle of its own period, LCG noise, clicks and a gap of
// silence between 40 % and 50 % of the stream, where the zero-power paths run.
struct GoldenInput {
  int64_t frames = 0;
  int32_t channels = 1;
  int64_t position = 0;
  uint32_t lcg = 12345u;
  static thread_local GoldenInput current;

  float sample(int32_t channel) {
    lcg = lcg * 1664525u + 1013904223u;
    const int64_t gapBegin = frames * 4 / 10;
    const int64_t gapEnd = frames / 2;
    if (position >= gapBegin && position < gapEnd) {
      return 0.0f;
    }
    // Triangle rising by 2^-9 per frame for `half` frames, then falling: exact in float.
    const int64_t half = 40 + 23 * channel;
    const int64_t phase = position % (2 * half);
    const int64_t level = phase < half ? phase - half / 2 : half + half / 2 - phase;
    float x = static_cast<float>(level) * 0x1p-9f;
    const int32_t noise = static_cast<int32_t>(lcg >> 16) - 32768;
    x += static_cast<float>(noise) * 0x1p-19f;
    if ((position + 37 * channel) % 9001 == 0) {
      x += 0.75f;
    }
    return x;
  }

  static int32_t callback(float* out, int32_t wanted) {
    GoldenInput& in = current;
    const int64_t left = in.frames - in.position;
    const int32_t n = left < wanted ? static_cast<int32_t>(left < 0 ? 0 : left) : wanted;
    for (int32_t i = 0; i < n; ++i, ++in.position) {
      for (int32_t c = 0; c < in.channels; ++c) {
        out[static_cast<std::size_t>(i) * static_cast<std::size_t>(in.channels) + static_cast<std::size_t>(c)] =
            in.sample(c);
      }
    }
    return n;
  }
};
thread_local GoldenInput GoldenInput::current;

// The fading stream, interleaved, handed out in order.
struct FadeInput {
  std::vector<float> samples;
  int32_t channels = 1;
  std::size_t position = 0;  // frames delivered
  static thread_local FadeInput current;

  static int32_t callback(float* out, int32_t wanted) {
    FadeInput& in = current;
    const std::size_t left = in.samples.size() / static_cast<std::size_t>(in.channels) - in.position;
    const std::size_t n = left < static_cast<std::size_t>(wanted) ? left : static_cast<std::size_t>(wanted);
    const std::size_t width = static_cast<std::size_t>(in.channels);
    std::memcpy(out, in.samples.data() + in.position * width, n * width * sizeof(float));
    in.position += n;
    return static_cast<int32_t>(n);
  }
};
thread_local FadeInput FadeInput::current;

enum class Input { triangle, fade };
constexpr Input fade = Input::fade;

struct Row {
  float rate;
  int32_t channels;
  double ratio;
  int32_t quality;
  float sensitivity;
  int32_t milliseconds;  // input length
  bool primed;           // veltra_prepareRealtime before the first call
  uint64_t hash;         // FNV-1a over every call's frame count and output bits
  int64_t frames;        // output frames in all
  Input input = Input::triangle;
};

struct Result {
  uint64_t hash = 14695981039346656037ull;
  int64_t frames = 0;
  bool ok = true;

  void add(const void* data, std::size_t bytes) {
    const auto* p = static_cast<const unsigned char*>(data);
    for (std::size_t i = 0; i < bytes; ++i) {
      hash = (hash ^ p[i]) * 1099511628211ull;
    }
  }
};

Result render(const Row& row) {
  Result result;
  const int64_t inputFrames = static_cast<int64_t>(row.rate) * row.milliseconds / 1000;
  GoldenInput::current = GoldenInput{};
  GoldenInput::current.frames = inputFrames;
  GoldenInput::current.channels = row.channels;
  FadeInput::current = FadeInput{};
  veltra_AudioCallback callback = &GoldenInput::callback;
  if (row.input == Input::fade) {
    FadeInput::current.samples = testing_support::fadeToSilence(row.channels, inputFrames);
    FadeInput::current.channels = row.channels;
    callback = &FadeInput::callback;
  }
  const int64_t handle =
      veltra_createEngine(nullptr, row.rate, row.channels, row.ratio, row.quality, row.sensitivity);
  if (handle < 1) {
    result.ok = false;
    return result;
  }
  if (row.primed) {
    const double latency = veltra_prepareRealtime(nullptr, handle, row.ratio);
    result.add(&latency, sizeof latency);
  }
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  std::vector<float> buffer(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(row.channels));
  for (int call = 0; call < 1000000; ++call) {
    const int32_t n = veltra_process(nullptr, handle, callback, buffer.data());
    result.add(&n, sizeof n);
    if (n < 1) {
      break;
    }
    result.add(buffer.data(), static_cast<std::size_t>(n) * static_cast<std::size_t>(row.channels) * sizeof(float));
    result.frames += n;
  }
  result.ok = veltra_destroyEngine(nullptr, handle) == 1;
  return result;
}

// The table: every quality and sensitivity over rates 32 to 192 kHz, 1 to 8 channels and ratios
// 0.25 to 4, plus longer streams and primed engines where the long levels and the real-time
// pools come into play.
// clang-format off
const Row rows[] = {
#include "CVeltraGoldenOutputTable.inc"
};
// clang-format on

// Keeps gtest from printing a row as raw bytes when it fails.
void PrintTo(const Row& r, std::ostream* os) {
  *os << r.rate << " Hz, " << r.channels << " ch, ratio " << r.ratio << ", quality " << r.quality << ", sensitivity "
      << r.sensitivity << ", " << r.milliseconds << " ms" << (r.primed ? ", primed" : "")
      << (r.input == Input::fade ? ", fading" : "");
}

class CVeltraGoldenOutputTest : public testing::TestWithParam<Row> {};

TEST_P(CVeltraGoldenOutputTest, EveryOutputBitIsKept) {
  const Row& row = GetParam();
  const Result result = render(row);
  ASSERT_TRUE(result.ok);
  if (std::getenv("VELTRA_GOLDEN_PRINT") != nullptr) {
    std::printf("GOLDEN {%.1ff, %d, %.2f, %d, %.1ff, %d, %s, 0x%016" PRIx64 "ull, %" PRId64 "%s},\n",
                static_cast<double>(row.rate), row.channels, row.ratio, row.quality,
                static_cast<double>(row.sensitivity), row.milliseconds, row.primed ? "true" : "false", result.hash,
                result.frames, row.input == Input::fade ? ", fade" : "");
  }
  EXPECT_EQ(row.frames, result.frames);
  EXPECT_EQ(row.hash, result.hash) << "output bits changed";
}

std::string rowName(const testing::TestParamInfo<Row>& info) {
  const Row& r = info.param;
  char name[128];
  std::snprintf(name, sizeof name, "q%d_s%03d_%dHz_%dch_r%03d_%dms%s%s_%zu", r.quality,
                static_cast<int>(r.sensitivity * 100.0f + 0.5f), static_cast<int>(r.rate), r.channels,
                static_cast<int>(r.ratio * 100.0 + 0.5), r.milliseconds, r.primed ? "_primed" : "",
                r.input == Input::fade ? "_fade" : "", info.index);
  return name;
}

INSTANTIATE_TEST_SUITE_P(Table, CVeltraGoldenOutputTest, testing::ValuesIn(rows), rowName);

}  // namespace
