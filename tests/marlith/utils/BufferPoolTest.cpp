/*
 * Checks a pool that keeps one free list of float buffers per length. With the realtime flag set,
 * asking for a new length also creates its neighbouring lengths and fills the new lists in
 * advance; without it, lists start empty and buffers are made when needed. Callers take a buffer
 * with removeOrCreate and give it back with add, so a warmed-up pool can run without allocating.
 */
#include "marlith/utils/BufferPool.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"

namespace marlith::utils {
namespace {

using ploven::common::utils::InvalidState;

// The flag cannot be turned off again, so flag-off cases run on a thread of their own.
template <typename F>
void withFlagOff(F f) {
  // Joining before returning keeps whatever f captured by reference alive while it runs.
  std::thread(f).join();
}

template <typename F>
void withFlagOn(F f) {
  // The flag has to be set before f runs, because the pool's behaviour for new lengths depends on
  // it.
  std::thread([&] {
    GlobalSettings::realtimeFlag.set();
    f();
  }).join();
}

TEST(BufferPoolTest, IntRefKeyBehaviour) {
  EXPECT_EQ(BufferPool::IntRef(5).toString(), "IntRef [value=5]");
  // The value is 31 + 5.
  EXPECT_EQ(BufferPool::IntRef(5).hashCode(), 36);
  EXPECT_EQ(BufferPool::IntRef(5), BufferPool::IntRef(5));
  EXPECT_FALSE(BufferPool::IntRef(5) == BufferPool::IntRef(6));
}

TEST(BufferPoolTest, FlagOffListsStartEmptyAndBuffersAreMadeOnDemand) {
  withFlagOff([] {
    BufferPool::FreeList list = BufferPool::initialList(8);
    EXPECT_TRUE(list.empty());
    const std::vector<float> buffer = BufferPool::removeOrCreate(list, 8);
    EXPECT_EQ(buffer, std::vector<float>(8, 0.0f));

    BufferPool pool;
    BufferPool::FreeList& first = pool.getFreeList(8);
    EXPECT_EQ(pool.listCount(), 1u);  // no neighbours without the flag
    // Asking again must return the same list, or buffers given back through the first reference
    // would be lost to later callers.
    EXPECT_EQ(&pool.getFreeList(8), &first);
  });
}

TEST(BufferPoolTest, FlagOnNewLengthGetsPrefilledNeighbours) {
  withFlagOn([] {
    BufferPool pool;
    // Length 0 has only the neighbour 1, as -1 is no length, hence two lists.
    BufferPool::FreeList& zero = pool.getFreeList(0);
    EXPECT_EQ(zero.size(), 6u);
    EXPECT_TRUE(pool.hasList(1));
    EXPECT_FALSE(pool.hasList(-1));
    EXPECT_EQ(pool.listCount(), 2u);

    BufferPool::FreeList& five = pool.getFreeList(5);
    EXPECT_EQ(pool.listCount(), 5u);  // 4, 5 and 6 added
    EXPECT_EQ(five.size(), 6u);
    BufferPool::FreeList& six = pool.getFreeList(6);
    EXPECT_EQ(six.size(), 6u);
    // Neighbours get no neighbours of their own.
    pool.getFreeList(4);
    EXPECT_FALSE(pool.hasList(3));
    EXPECT_EQ(pool.listCount(), 5u);

    // An existing neighbour is left as it is and keeps its address.
    BufferPool::removeOrCreate(six, 6);
    // Length 6 already exists with one buffer taken, so only 7 and 8 are new and 6 must keep its
    // five buffers.
    pool.getFreeList(7);
    EXPECT_EQ(pool.listCount(), 7u);  // 7 and 8 added
    EXPECT_EQ(&pool.getFreeList(6), &six);
    EXPECT_EQ(six.size(), 5u);
    EXPECT_EQ(pool.getFreeList(8).size(), 6u);
    EXPECT_EQ(pool.getFreeList(5).size(), 6u);
  });
}

TEST(BufferPoolTest, ListIsFirstInFirstOut) {
  withFlagOff([] {
    BufferPool pool;
    BufferPool::FreeList& list = pool.getFreeList(1);
    for (int i = 0; i < 20; ++i) {  // beyond the first ring size, to cross a growth
      list.add(std::vector<float>{static_cast<float>(i)});
    }
    for (int i = 0; i < 5; ++i) {
      std::vector<float> b = BufferPool::removeOrCreate(list, 1);
      EXPECT_EQ(b[0], static_cast<float>(i));
      // Returned buffers go to the tail, so the order becomes 5 to 19 followed by 0 to 4. The next
      // loop expects this through i % 20.
      list.add(std::move(b));
    }
    for (int i = 5; i < 25; ++i) {
      EXPECT_EQ(BufferPool::removeOrCreate(list, 1)[0], static_cast<float>(i % 20));
    }
    EXPECT_TRUE(list.empty());
  });
}

TEST(BufferPoolTest, BufferOfWrongLengthIsInvalidState) {
  BufferPool::FreeList list;
  list.add(std::vector<float>(3));
  // A buffer's length must match the requested one; a mismatch is reported rather than handed out.
  EXPECT_THROW(BufferPool::removeOrCreate(list, 4), InvalidState);
}

TEST(BufferPoolTest, SteadyStateWithFlagOnAllocatesNothing) {
  withFlagOn([] {
    BufferPool pool;
    // Lengths that drift by one around 256, as fractional hops make them.
    pool.getFreeList(256);
    // Counting starts after the lists for 255, 256 and 257 are filled, since that set-up does
    // allocate.
    testing_support::AllocationCounter counter;
    for (int round = 0; round < 100; ++round) {
      const int size = 255 + round % 3;
      BufferPool::FreeList& list = pool.getFreeList(size);
      std::vector<float> a = BufferPool::removeOrCreate(list, size);
      std::vector<float> b = BufferPool::removeOrCreate(list, size);
      a[0] = 1.0f;
      // Moving passes the storage back to the list; a copy would allocate and spoil the count.
      list.add(std::move(a));
      list.add(std::move(b));
    }
    EXPECT_EQ(counter.count(), 0u);
  });
}

}  // namespace
}  // namespace marlith::utils
