/*
 * Compares a queue of integer ranks, which always yields the smallest rank held, with a std::set
 * driven by the same operations. Ranks lie in 0 to capacity - 1, and the tests never add one that
 * is already held.
 */
#include "vrex/utils/RankQueue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <set>

#include "ploven/common/utils/Exceptions.h"

using vrex::utils::RankQueue;

// Random adds and polls against an ordered set, over capacities that end inside a word, at a
// word and past one summary word, with the smallest rank sometimes added after larger ones.
TEST(RankQueue, PollsTheSmallestRankHeld) {
  uint32_t seed = 3;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (const int capacity : {1, 63, 64, 65, 4095, 4096, 4097, 9000}) {
    RankQueue queue(capacity);
    std::set<int> reference;
    for (int step = 0; step < 20000; ++step) {
      // Adds win three times in five, so small queues soon fill up; the size check then forces a
      // poll.
      const bool add = reference.empty() || (next() % 5 < 3 && static_cast<int>(reference.size()) < capacity);
      if (add) {
        int r = static_cast<int>(next() % static_cast<uint32_t>(capacity));
        // Steps to the next free rank, wrapping at capacity. It terminates because an add is
        // chosen only while some rank is free.
        while (reference.count(r) != 0) {
          r = (r + 1) % capacity;
        }
        queue.add(r);
        reference.insert(r);
      } else {
        ASSERT_EQ(queue.peek(), *reference.begin());
        ASSERT_EQ(queue.poll(), *reference.begin()) << "capacity " << capacity;
        reference.erase(reference.begin());
      }
      ASSERT_EQ(queue.size(), static_cast<int>(reference.size()));
    }
    while (!reference.empty()) {
      ASSERT_EQ(queue.poll(), *reference.begin());
      reference.erase(reference.begin());
    }
    EXPECT_TRUE(queue.isEmpty());
  }
}

TEST(RankQueue, EmptyQueueFailsAndTakesNewRanksAfterDraining) {
  using ploven::common::utils::InvalidState;
  RankQueue queue(100);
  EXPECT_THROW((void)queue.peek(), InvalidState);
  EXPECT_THROW((void)queue.poll(), InvalidState);
  queue.add(99);
  // The smaller rank arrives second and must still be polled first.
  queue.add(0);
  EXPECT_EQ(queue.poll(), 0);
  EXPECT_EQ(queue.poll(), 99);
  EXPECT_THROW((void)queue.poll(), InvalidState);
  queue.add(42);
  EXPECT_EQ(queue.peek(), 42);
  EXPECT_THROW(RankQueue(-1), ploven::common::utils::InvalidArgument);
}
