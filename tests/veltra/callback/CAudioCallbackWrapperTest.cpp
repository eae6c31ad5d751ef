/*
 * Drives a CAudioCallbackWrapper through setCallback, reserve, read and close, with scripted C
 * callbacks as the host and a counting allocator as the heap. On a read the wrapper hands the
 * callback a scratch buffer of its own, the callback fills it with interleaved frames, and the
 * wrapper spreads them over the channels of the caller's block. The tests then compare the block,
 * the returned count and the scratch size. The scripted host and the counters are static and
 * outlive a wrapper, so the fixture resets both before each test.
 */
#include "veltra/callback/CAudioCallbackWrapper.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <new>
#include <vector>

#include "ploven/common/PlanarView.h"
#include "ploven/common/utils/Exceptions.h"
#include "veltra.h"

namespace veltra::callback {
namespace {

using ploven::common::AudioBuffer;

// The C callback has no user data, so the scripted host lives in one static object.
struct ScriptedHost {
  std::deque<int32_t> results;  // what each call returns; empty: all frames wanted
  std::vector<int32_t> wanted;  // frames wanted, per call
  std::vector<float*> pointers;
  int32_t channels = 1;
  float next = 1.0f;  // the interleaved data written is 1, 2, 3 ...

  static ScriptedHost& get() {
    static ScriptedHost host;
    return host;
  }
  // Assigning a whole new value drops leftover results and recorded calls and restarts the sample
  // ramp at 1.
  void reset(int32_t channelCount) { *this = ScriptedHost{{}, {}, {}, channelCount, 1.0f}; }

  static int32_t callback(float* frames, int32_t framesWanted) {
    ScriptedHost& host = get();
    // Recorded before anything else, so wanted.size() tells a test whether and how often the
    // wrapper reached the host.
    host.wanted.push_back(framesWanted);
    host.pointers.push_back(frames);
    int32_t result = framesWanted;
    if (!host.results.empty()) {
      result = host.results.front();
      host.results.pop_front();
    }
    // A scripted result above framesWanted is still returned, but the write is capped so it cannot
    // overrun the scratch: result 5 with 4 wanted on 2 channels writes 8 floats. A negative result
    // makes the loop bound negative, and nothing is written.
    const int32_t written = result < framesWanted ? result : framesWanted;
    for (int32_t i = 0; i < written * host.channels; ++i) {
      frames[i] = host.next;
      host.next += 1.0f;
    }
    return result;
  }
};

// Counts what goes through the C allocator; can be told to refuse the next requests.
struct CountingAllocator {
  static inline int allocations = 0;
  static inline int releases = 0;
  static inline int refusals = 0;
  static inline std::size_t lastBytes = 0;

  static void reset() { allocations = releases = refusals = 0, lastBytes = 0; }
  static void* allocate(std::size_t bytes) {
    // A refused request leaves before the counters change, so allocations and lastBytes describe
    // only requests passed on to malloc.
    if (refusals > 0) {
      --refusals;
      return nullptr;
    }
    ++allocations;
    lastBytes = bytes;
    return std::malloc(bytes);
  }
  static void release(void* memory) {
    // A null pointer would be counted too, so the exact release counts below also require that the
    // wrapper releases nothing when it holds no buffer.
    ++releases;
    std::free(memory);
  }
  static CAudioCallbackWrapper::Allocator allocator() { return {allocate, release}; }
};

class CAudioCallbackWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The host's channel count must match the wrapper's, because the callback writes that many
    // floats per frame; a mono test resets it to 1 itself.
    ScriptedHost::get().reset(2);
    CountingAllocator::reset();
  }
};

TEST_F(CAudioCallbackWrapperTest, DeinterleavesFrameMajorDataIntoChannels) {
  CAudioCallbackWrapper wrapper(2);
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 3);
  EXPECT_EQ(3, wrapper.read(block.view(), 3));
  // The host wrote 1 to 6; channel c of frame i sits at index 2 * i + c, so channel 0 takes 1, 3,
  // 5.
  EXPECT_EQ((std::vector<float>{1, 3, 5}), std::vector<float>(block[0].begin(), block[0].end()));
  EXPECT_EQ((std::vector<float>{2, 4, 6}), std::vector<float>(block[1].begin(), block[1].end()));
}

TEST_F(CAudioCallbackWrapperTest, ShortReadLeavesLaterFramesAsTheyWere) {
  CAudioCallbackWrapper wrapper(2);
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 4);
  for (int c = 0; c < 2; ++c) {
    // The host's ramp is positive, so a -7 that survives marks a frame the wrapper did not touch.
    std::fill(block[c].begin(), block[c].end(), -7.0f);
  }
  ScriptedHost::get().results = {2};
  EXPECT_EQ(2, wrapper.read(block.view(), 4));
  EXPECT_EQ((std::vector<float>{1, 3, -7, -7}), std::vector<float>(block[0].begin(), block[0].end()));
  EXPECT_EQ((std::vector<float>{2, 4, -7, -7}), std::vector<float>(block[1].begin(), block[1].end()));
}

TEST_F(CAudioCallbackWrapperTest, NonPositiveResultsCopyNothingAndComeBackUnchanged) {
  for (int32_t result : {0, -5}) {
    // Replaces the fixture's two channels with one and clears the previous round's record.
    ScriptedHost::get().reset(1);
    CAudioCallbackWrapper wrapper(1);
    wrapper.setCallback(&ScriptedHost::callback);
    AudioBuffer block(1, 8);
    std::fill(block[0].begin(), block[0].end(), 9.0f);
    ScriptedHost::get().results = {result};
    EXPECT_EQ(result, wrapper.read(block.view(), 8));
    for (float x : block[0]) {
      EXPECT_EQ(9.0f, x);
    }
  }
}

TEST_F(CAudioCallbackWrapperTest, MoreFramesThanWantedIsOutOfRangeAndCopiesNothing) {
  CAudioCallbackWrapper wrapper(2);
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 4);
  ScriptedHost::get().results = {5};
  EXPECT_THROW(wrapper.read(block.view(), 4), ploven::common::utils::OutOfRange);
  for (int c = 0; c < 2; ++c) {
    for (float x : block[c]) {
      // The host has put 1 to 8 into the scratch by now, so any sample copied before the throw
      // would show as nonzero.
      EXPECT_EQ(0.0f, x);
    }
  }
}

TEST_F(CAudioCallbackWrapperTest, ScratchGrowsOnlyWhenMoreFramesAreWanted) {
  CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
  wrapper.setCallback(&ScriptedHost::callback);
  // Construction alone allocates nothing; the first read does.
  EXPECT_EQ(0, wrapper.capacity());
  AudioBuffer block(2, 1024);
  const ploven::common::AudioBlock all = block.view();

  wrapper.read(all.slice(0, 512), 512);
  EXPECT_EQ(512, wrapper.capacity());
  EXPECT_EQ(1, CountingAllocator::allocations);
  EXPECT_EQ(512u * 2u * sizeof(float), CountingAllocator::lastBytes);

  wrapper.read(all.slice(0, 256), 256);
  EXPECT_EQ(512, wrapper.capacity());
  EXPECT_EQ(1, CountingAllocator::allocations);
  // The smaller read got the same address, so the scratch is kept rather than shrunk or replaced.
  EXPECT_EQ(ScriptedHost::get().pointers[0], ScriptedHost::get().pointers[1]);

  wrapper.read(all, 1024);
  EXPECT_EQ(1024, wrapper.capacity());
  EXPECT_EQ(2, CountingAllocator::allocations);
  // The one release is the 512-frame buffer, given up for the 1024-frame one.
  EXPECT_EQ(1, CountingAllocator::releases);

  wrapper.close();
  EXPECT_EQ(0, wrapper.capacity());
  EXPECT_EQ(2, CountingAllocator::releases);
  // Closing again must be harmless: the release count stays at 2, so the buffer is not freed
  // twice.
  wrapper.close();
  EXPECT_EQ(2, CountingAllocator::releases);
}

TEST_F(CAudioCallbackWrapperTest, ReadOfZeroFramesStillHandsOutABuffer) {
  CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 0);
  EXPECT_EQ(0, wrapper.read(block.view(), 0));
  ASSERT_EQ(1u, ScriptedHost::get().wanted.size());
  EXPECT_EQ(0, ScriptedHost::get().wanted[0]);
  EXPECT_NE(nullptr, ScriptedHost::get().pointers[0]);
  // Zero frames would come to 0 bytes, for which malloc may return null, just as on failure.
  // Asking for at least one byte keeps the two apart.
  EXPECT_EQ(1u, CountingAllocator::lastBytes);
}

TEST_F(CAudioCallbackWrapperTest, FailedAllocationLeavesNoScratchAndIsRetriedNextRead) {
  CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 64);
  wrapper.read(block.view().slice(0, 16), 16);
  CountingAllocator::refusals = 1;
  EXPECT_THROW(wrapper.read(block.view(), 64), std::bad_alloc);
  // The 16-frame buffer is already freed, so a capacity still at 16 would let a later small read
  // use dead memory.
  EXPECT_EQ(0, wrapper.capacity());
  EXPECT_EQ(1, CountingAllocator::releases);  // the old buffer went before the new request
  // Only the first read is on record: the failed one threw before calling the host.
  EXPECT_EQ(1u, ScriptedHost::get().wanted.size());
  EXPECT_EQ(64, wrapper.read(block.view(), 64));
  EXPECT_EQ(64, wrapper.capacity());
}

TEST_F(CAudioCallbackWrapperTest, DestroyingTheWrapperFreesItsScratch) {
  {
    // The inner scope destroys the wrapper, without a close(), before the counters are read.
    CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
    wrapper.setCallback(&ScriptedHost::callback);
    AudioBuffer block(2, 32);
    wrapper.read(block.view(), 32);
  }
  EXPECT_EQ(1, CountingAllocator::allocations);
  EXPECT_EQ(1, CountingAllocator::releases);
}

// The host writes these samples, one per frame, on a single channel.
struct FixedHost {
  // The callback indexes this without a bounds check, so it needs at least as many samples as the
  // frames a read asks for.
  static inline std::vector<float> samples;
  static int32_t callback(float* frames, int32_t framesWanted) {
    for (int32_t i = 0; i < framesWanted; ++i) {
      frames[i] = samples[static_cast<std::size_t>(i)];
    }
    return framesWanted;
  }
};

float withBits(uint32_t bits) {
  float x;
  std::memcpy(&x, &bits, sizeof x);
  return x;
}

uint32_t bitsOf(float x) {
  uint32_t bits;
  std::memcpy(&bits, &x, sizeof bits);
  return bits;
}

TEST_F(CAudioCallbackWrapperTest, SamplesWithinTheBoundPassBitForBitAndTheRestAreAdmitted) {
  constexpr float bound = VELTRA_INPUT_BOUND;
  constexpr float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    float out;
  };
  // Values up to and including the bound come back unchanged, denormals and negative zero among
  // them. The next float beyond it is clamped to the bound of its sign, as is FLT_MAX. Infinities
  // and NaNs become +0 whatever their sign or payload.
  const std::vector<Case> cases = {
      {0.0f, 0.0f},
      {-0.0f, -0.0f},
      {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
      {-FLT_MIN, -FLT_MIN},
      {1.0f, 1.0f},
      {-300.0f, -300.0f},
      {1.0e9f, 1.0e9f},
      {std::nextafter(bound, 0.0f), std::nextafter(bound, 0.0f)},
      {bound, bound},
      {-bound, -bound},
      {std::nextafter(bound, inf), bound},
      {-std::nextafter(bound, inf), -bound},
      {FLT_MAX, bound},
      {-FLT_MAX, -bound},
      {inf, 0.0f},
      {-inf, 0.0f},
      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {-std::numeric_limits<float>::quiet_NaN(), 0.0f},
      {std::numeric_limits<float>::signaling_NaN(), 0.0f},
      {withBits(0xFFC12345u), 0.0f},
  };
  FixedHost::samples.clear();
  for (const Case& c : cases) {
    FixedHost::samples.push_back(c.in);
  }
  CAudioCallbackWrapper wrapper(1);
  wrapper.setCallback(&FixedHost::callback);
  const int32_t n = static_cast<int32_t>(cases.size());
  AudioBuffer block(1, n);
  ASSERT_EQ(n, wrapper.read(block.view(), n));
  for (int32_t i = 0; i < n; ++i) {
    const Case& c = cases[static_cast<std::size_t>(i)];
    // Bits are compared because == takes -0.0f and 0.0f as equal and would miss a lost sign.
    EXPECT_EQ(bitsOf(c.out), bitsOf(block[0][static_cast<std::size_t>(i)])) << "sample " << i << ": " << c.in;
  }
}

TEST_F(CAudioCallbackWrapperTest, ReservedScratchServesLaterReadsWithoutAllocating) {
  CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
  wrapper.setCallback(&ScriptedHost::callback);
  wrapper.reserve(300);
  EXPECT_EQ(300, wrapper.capacity());
  EXPECT_EQ(1, CountingAllocator::allocations);
  EXPECT_EQ(300u * 2u * sizeof(float), CountingAllocator::lastBytes);
  // Below the current capacity, so it neither shrinks nor reallocates; the count of 1 further down
  // covers this call too.
  wrapper.reserve(100);
  AudioBuffer block(2, 301);
  wrapper.read(block.view().slice(0, 300), 300);
  wrapper.read(block.view().slice(0, 7), 7);
  EXPECT_EQ(1, CountingAllocator::allocations);
  EXPECT_EQ(300, wrapper.capacity());
  // One frame more than reserved is the smallest read that must grow the scratch, and it grows to
  // exactly 301.
  wrapper.read(block.view(), 301);
  EXPECT_EQ(2, CountingAllocator::allocations);
  EXPECT_EQ(301, wrapper.capacity());
  EXPECT_THROW(wrapper.reserve(-1), ploven::common::utils::InvalidArgument);
}

TEST_F(CAudioCallbackWrapperTest, MisuseFailsBeforeTheCallbackRuns) {
  AudioBuffer block(2, 8);
  CAudioCallbackWrapper noCallback(2);
  EXPECT_THROW(noCallback.read(block.view(), 8), ploven::common::utils::NullReference);

  CAudioCallbackWrapper wrapper(2);
  wrapper.setCallback(&ScriptedHost::callback);
  // Nine frames do not fit the 8-frame block; the mono block below fails for having fewer channels
  // than the wrapper.
  EXPECT_THROW(wrapper.read(block.view(), 9), ploven::common::utils::OutOfRange);
  AudioBuffer mono(1, 8);
  EXPECT_THROW(wrapper.read(mono.view(), 8), ploven::common::utils::OutOfRange);
  EXPECT_TRUE(ScriptedHost::get().wanted.empty());
  EXPECT_THROW(CAudioCallbackWrapper(0), ploven::common::utils::InvalidArgument);
}

}  // namespace
}  // namespace veltra::callback
