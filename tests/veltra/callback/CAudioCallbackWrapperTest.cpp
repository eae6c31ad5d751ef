#include "veltra/callback/CAudioCallbackWrapper.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <new>
#include <vector>

#include "ploven/common/PlanarView.h"
#include "ploven/common/utils/Exceptions.h"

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
  void reset(int32_t channelCount) { *this = ScriptedHost{{}, {}, {}, channelCount, 1.0f}; }

  static int32_t callback(float* frames, int32_t framesWanted) {
    ScriptedHost& host = get();
    host.wanted.push_back(framesWanted);
    host.pointers.push_back(frames);
    int32_t result = framesWanted;
    if (!host.results.empty()) {
      result = host.results.front();
      host.results.pop_front();
    }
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
    if (refusals > 0) {
      --refusals;
      return nullptr;
    }
    ++allocations;
    lastBytes = bytes;
    return std::malloc(bytes);
  }
  static void release(void* memory) {
    ++releases;
    std::free(memory);
  }
  static CAudioCallbackWrapper::Allocator allocator() { return {allocate, release}; }
};

class CAudioCallbackWrapperTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ScriptedHost::get().reset(2);
    CountingAllocator::reset();
  }
};

TEST_F(CAudioCallbackWrapperTest, DeinterleavesFrameMajorDataIntoChannels) {
  CAudioCallbackWrapper wrapper(2);
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 3);
  EXPECT_EQ(3, wrapper.read(block.view(), 3));
  EXPECT_EQ((std::vector<float>{1, 3, 5}), std::vector<float>(block[0].begin(), block[0].end()));
  EXPECT_EQ((std::vector<float>{2, 4, 6}), std::vector<float>(block[1].begin(), block[1].end()));
}

TEST_F(CAudioCallbackWrapperTest, ShortReadLeavesLaterFramesAsTheyWere) {
  CAudioCallbackWrapper wrapper(2);
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 4);
  for (int c = 0; c < 2; ++c) {
    std::fill(block[c].begin(), block[c].end(), -7.0f);
  }
  ScriptedHost::get().results = {2};
  EXPECT_EQ(2, wrapper.read(block.view(), 4));
  EXPECT_EQ((std::vector<float>{1, 3, -7, -7}), std::vector<float>(block[0].begin(), block[0].end()));
  EXPECT_EQ((std::vector<float>{2, 4, -7, -7}), std::vector<float>(block[1].begin(), block[1].end()));
}

TEST_F(CAudioCallbackWrapperTest, NonPositiveResultsCopyNothingAndComeBackUnchanged) {
  for (int32_t result : {0, -5}) {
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
      EXPECT_EQ(0.0f, x);
    }
  }
}

TEST_F(CAudioCallbackWrapperTest, ScratchGrowsOnlyWhenMoreFramesAreWanted) {
  CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
  wrapper.setCallback(&ScriptedHost::callback);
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
  EXPECT_EQ(ScriptedHost::get().pointers[0], ScriptedHost::get().pointers[1]);

  wrapper.read(all, 1024);
  EXPECT_EQ(1024, wrapper.capacity());
  EXPECT_EQ(2, CountingAllocator::allocations);
  EXPECT_EQ(1, CountingAllocator::releases);

  wrapper.close();
  EXPECT_EQ(0, wrapper.capacity());
  EXPECT_EQ(2, CountingAllocator::releases);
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
  EXPECT_EQ(1u, CountingAllocator::lastBytes);
}

TEST_F(CAudioCallbackWrapperTest, FailedAllocationLeavesNoScratchAndIsRetriedNextRead) {
  CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
  wrapper.setCallback(&ScriptedHost::callback);
  AudioBuffer block(2, 64);
  wrapper.read(block.view().slice(0, 16), 16);
  CountingAllocator::refusals = 1;
  EXPECT_THROW(wrapper.read(block.view(), 64), std::bad_alloc);
  EXPECT_EQ(0, wrapper.capacity());
  EXPECT_EQ(1, CountingAllocator::releases);  // the old buffer went before the new request
  EXPECT_EQ(1u, ScriptedHost::get().wanted.size());
  EXPECT_EQ(64, wrapper.read(block.view(), 64));
  EXPECT_EQ(64, wrapper.capacity());
}

TEST_F(CAudioCallbackWrapperTest, DestroyingTheWrapperFreesItsScratch) {
  {
    CAudioCallbackWrapper wrapper(2, CountingAllocator::allocator());
    wrapper.setCallback(&ScriptedHost::callback);
    AudioBuffer block(2, 32);
    wrapper.read(block.view(), 32);
  }
  EXPECT_EQ(1, CountingAllocator::allocations);
  EXPECT_EQ(1, CountingAllocator::releases);
}

TEST_F(CAudioCallbackWrapperTest, MisuseFailsBeforeTheCallbackRuns) {
  AudioBuffer block(2, 8);
  CAudioCallbackWrapper noCallback(2);
  EXPECT_THROW(noCallback.read(block.view(), 8), ploven::common::utils::NullReference);

  CAudioCallbackWrapper wrapper(2);
  wrapper.setCallback(&ScriptedHost::callback);
  EXPECT_THROW(wrapper.read(block.view(), 9), ploven::common::utils::OutOfRange);
  AudioBuffer mono(1, 8);
  EXPECT_THROW(wrapper.read(mono.view(), 8), ploven::common::utils::OutOfRange);
  EXPECT_TRUE(ScriptedHost::get().wanted.empty());
  EXPECT_THROW(CAudioCallbackWrapper(0), ploven::common::utils::InvalidArgument);
}

}  // namespace
}  // namespace veltra::callback
