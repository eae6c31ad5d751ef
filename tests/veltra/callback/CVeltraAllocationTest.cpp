// Allocation inside veltra_process, through the exported functions (this test links the shared
// library alone, which sets the real-time flag on the calling thread as hosts get it). The
// first call may build what the chain needs; after it, no call of a whole stream, its end
// included, may allocate: neither from the C++ heap nor by growing the host callback's buffer.
#include <gtest/gtest.h>
#include <malloc.h>

#include <cstdint>
#include <cstdio>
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
};

void PrintTo(const Case& c, std::ostream* os) {
  *os << "quality " << c.quality << ", " << c.rate << " Hz, ratio " << c.ratio << (c.primed ? ", primed" : "");
}

class CVeltraAllocationTest : public testing::TestWithParam<Case> {};

TEST_P(CVeltraAllocationTest, NoCallAfterTheFirstAllocates) {
  const Case& c = GetParam();
  Stream::current = Stream{};
  Stream::current.frames = static_cast<int64_t>(c.rate) * 3 / 2;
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

std::string caseName(const testing::TestParamInfo<Case>& info) {
  char name[64];
  std::snprintf(name, sizeof name, "q%d_%dHz_r%03d%s", info.param.quality, static_cast<int>(info.param.rate),
                static_cast<int>(info.param.ratio * 100.0 + 0.5), info.param.primed ? "_primed" : "");
  return name;
}

INSTANTIATE_TEST_SUITE_P(Streams, CVeltraAllocationTest, testing::ValuesIn(cases()), caseName);

}  // namespace
