// Allocation inside veltra_process, through the exported functions (this test links the shared
// library alone, which sets the real-time flag on the calling thread as hosts get it). The
// first call may build what the chain needs; after it, no call of a whole stream, its end
// included, may allocate: neither from the C++ heap nor by growing the host callback's buffer.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "support/AllocationCounter.h"
#include "veltra.h"

namespace {

constexpr int32_t channels = 2;

// A stereo stream that also records the buffer it is handed, which comes from the C allocator:
// a growth shows as a new address or, when the allocator extends in place, a new usable size.
struct Stream {
  int64_t frames = 0;
  int64_t position = 0;
  float* buffer = nullptr;
  std::size_t bufferSize = 0;
  int bufferChanges = 0;
  static thread_local Stream current;

  static int32_t callback(float* out, int32_t wanted) {
    Stream& s = current;
    const std::size_t size = malloc_usable_size(out);
    if (s.buffer != nullptr && (out != s.buffer || size != s.bufferSize)) {
      ++s.bufferChanges;
    }
    s.buffer = out;
    s.bufferSize = size;
    const int64_t left = s.frames - s.position;
    const int32_t n = left < wanted ? static_cast<int32_t>(left) : wanted;
    for (int32_t i = 0; i < n; ++i, ++s.position) {
      const float x = static_cast<float>(s.position % 317 - 158) * 0x1p-8f;
      out[i * channels] = x;
      out[i * channels + 1] = -0.5f * x;
    }
    return n;
  }
};
thread_local Stream Stream::current;

struct Case {
  int32_t quality;
  float rate;
  double ratio;
  bool primed;
  double seconds = 1.5;  // of input
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "quality " << c.quality << ", " << c.rate << " Hz, ratio " << c.ratio << (c.primed ? ", primed" : "") << ", "
      << c.seconds << " s";
}

class CVeltraAllocationTest : public testing::TestWithParam<Case> {};

void expectNoAllocationAfterTheFirstCall(const Case& c) {
  Stream::current = Stream{};
  Stream::current.frames = static_cast<int64_t>(static_cast<double>(c.rate) * c.seconds);
  const int64_t handle = veltra_createEngine(nullptr, c.rate, channels, c.ratio, c.quality, 0.5f);
  ASSERT_GE(handle, 1);
  if (c.primed) {
    ASSERT_GE(veltra_prepareRealtime(nullptr, handle, c.ratio), 0.0);
  }
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  std::vector<float> buffer(static_cast<std::size_t>(chunk) * channels);
  // A primed engine has begun already, so even its first process call must not allocate.
  const int firstCounted = c.primed ? 0 : 1;
  std::vector<std::string> allocating;
  int calls = 0;
  for (; calls < 100000; ++calls) {
    const int changesBefore = Stream::current.bufferChanges;
    testing_support::AllocationCounter counter;
    const int32_t n = veltra_process(nullptr, handle, &Stream::callback, buffer.data());
    const std::size_t allocations = counter.count();
    const int changes = Stream::current.bufferChanges - changesBefore;
    if (calls >= firstCounted && (allocations != 0 || changes != 0)) {
      allocating.push_back("call " + std::to_string(calls) + ": " + std::to_string(allocations) +
                           " allocations, callback buffer moved " + std::to_string(changes) + " times");
    }
    if (n < 1) {
      break;
    }
  }
  EXPECT_EQ(Stream::current.frames, Stream::current.position) << "the whole stream was read";
  EXPECT_GT(calls, 10);
  for (const std::string& line : allocating) {
    ADD_FAILURE() << line;
  }
  EXPECT_EQ(1, veltra_destroyEngine(nullptr, handle));
}

TEST_P(CVeltraAllocationTest, NoCallAfterTheFirstAllocates) { expectNoAllocationAfterTheFirstCall(GetParam()); }

std::vector<Case> cases() {
  std::vector<Case> all;
  for (int32_t quality = 1; quality <= 5; ++quality) {
    for (bool primed : {false, true}) {
      all.push_back({quality, 44100.0f, 1.5, primed});
      all.push_back({quality, 96000.0f, 0.5, primed});
      all.push_back({quality, 32000.0f, 4.0, primed});
    }
  }
  return all;
}

// Unprimed engines over the ratio range, dense where the readers of the pyramid's shared input
// drift furthest apart: a chunk of input that is not a whole number of the decimated levels'
// blocks (near 0.3, 0.75 and 3.3), and at high rates, where a decimated level's frames outrun
// its blocks, near 0.55. The shared input settles late there (up to about call 110), so the
// streams are 6 s long.
const std::vector<double> ratioSweep = {0.25, 0.26, 0.27, 0.28, 0.29, 0.3, 0.31, 0.32, 0.33, 0.4, 0.5, 0.52, 0.55,
                                        0.58, 0.6, 0.7, 0.72, 0.74, 0.75, 0.76, 0.78, 0.8, 1.0, 1.3, 1.7, 2.1, 2.7,
                                        3.2, 3.3, 3.4, 3.7, 4.0};
const std::vector<double> denseBands = {0.26, 0.27, 0.28, 0.29, 0.3, 0.31, 0.32, 0.33, 0.52, 0.55, 0.58,
                                        0.7, 0.72, 0.74, 0.75, 0.76, 0.78, 0.8, 3.2, 3.3, 3.4};
const std::vector<double> sparseBands = {0.26, 0.28, 0.3, 0.33, 0.55, 0.58, 0.7, 0.75, 0.8, 3.3};

std::vector<Case> ratioCases(int32_t quality, const std::vector<float>& rates, const std::vector<double>& ratios,
                             double seconds = 6.0) {
  std::vector<Case> all;
  for (float rate : rates) {
    for (double ratio : ratios) {
      all.push_back({quality, rate, ratio, false, seconds});
    }
  }
  return all;
}

std::vector<Case> joined(std::initializer_list<std::vector<Case>> parts) {
  std::vector<Case> all;
  for (const std::vector<Case>& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Every ratio from 0.25 to 4 in steps of 0.01 at every quality and at rates from 32 to 192 kHz:
// for measuring (hours of CPU, most of it at quality 5), not part of the suite.
std::vector<Case> fullSweep() {
  std::vector<double> ratios;
  for (int step = 25; step <= 400; ++step) {
    ratios.push_back(step / 100.0);
  }
  std::vector<Case> all;
  for (int32_t quality = 1; quality <= 5; ++quality) {
    const std::vector<Case> part =
        ratioCases(quality, {32000.0f, 44100.0f, 48000.0f, 88200.0f, 96000.0f, 176400.0f, 192000.0f}, ratios);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

std::string caseName(const testing::TestParamInfo<Case>& info) {
  char name[64];
  std::snprintf(name, sizeof name, "q%d_%dHz_r%03d%s%s", info.param.quality, static_cast<int>(info.param.rate),
                static_cast<int>(info.param.ratio * 100.0 + 0.5), info.param.primed ? "_primed" : "",
                info.param.seconds > 1.5 ? "_6s" : "");
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, CVeltraAllocationTest, testing::ValuesIn(cases()), caseName);
// The whole table at 44.1 kHz for qualities 1 to 3, the bands at other rates, fewer where a
// stream costs the most (192 kHz, quality 4 and 5). Under the sanitizers, which make the
// engines some twenty times slower and check the memory, not the allocations, only the bands
// of quality 3 at 44.1 kHz and one row of each other quality.
#if defined(VELTRA_SANITIZED)
const std::vector<Case> ratioTable = joined({ratioCases(1, {44100.0f}, {0.28}), ratioCases(2, {44100.0f}, {0.28}),
                                             ratioCases(3, {44100.0f}, denseBands),
                                             ratioCases(3, {192000.0f}, {0.55}), ratioCases(4, {48000.0f}, {0.28}),
                                             ratioCases(5, {44100.0f}, {0.28})});
#else
const std::vector<Case> ratioTable =
    joined({ratioCases(1, {44100.0f}, ratioSweep), ratioCases(1, {32000.0f, 96000.0f}, denseBands),
            ratioCases(1, {192000.0f}, sparseBands), ratioCases(2, {44100.0f}, ratioSweep),
            ratioCases(2, {32000.0f, 96000.0f}, denseBands), ratioCases(2, {192000.0f}, {0.28, 0.55, 0.75, 3.3}),
            ratioCases(3, {32000.0f, 44100.0f}, ratioSweep), ratioCases(3, {96000.0f}, denseBands),
            ratioCases(3, {176400.0f}, {0.52, 0.55, 0.58}), ratioCases(3, {192000.0f}, sparseBands),
            ratioCases(4, {48000.0f}, denseBands), ratioCases(4, {192000.0f}, {0.28, 0.55, 0.75}),
            ratioCases(5, {44100.0f}, {0.28, 0.75})});
#endif

INSTANTIATE_TEST_SUITE_P(Ratios, CVeltraAllocationTest, testing::ValuesIn(ratioTable), caseName);

// Runs the whole sweep in one test: gtest_filter='*FullSweep*' --gtest_also_run_disabled_tests.
TEST(CVeltraAllocationFullSweep, DISABLED_EveryRatioAtEveryQualityAndRate) {
  for (const Case& c : fullSweep()) {
    SCOPED_TRACE(testing::PrintToString(c));
    expectNoAllocationAfterTheFirstCall(c);
  }
}

}  // namespace
