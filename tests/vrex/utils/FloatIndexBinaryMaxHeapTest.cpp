#include "vrex/utils/FloatIndexBinaryMaxHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

using vrex::utils::FloatIndexBinaryMaxHeap;

namespace {

std::vector<int> drain(FloatIndexBinaryMaxHeap& heap) {
  std::vector<int> out;
  while (!heap.isEmpty()) {
    out.push_back(heap.poll());
  }
  return out;
}

}  // namespace

// Worked cases for ties and NaN keys: the order follows the sift rules, not insertion order.
TEST(FloatIndexBinaryMaxHeap, TiesAndNanKeysFollowTheSiftRules) {
  struct Case {
    std::vector<float> keys;
    std::vector<int> added;
    std::string heapText;
    std::vector<int> polled;
  };
  const float nan = std::nanf("");
  const Case cases[] = {
      {std::vector<float>(10, 1.0f), {5, 7, 9}, "[5, 7, 9]", {5, 9, 7}},
      {{1, 3, 2, 3}, {0, 1, 2, 3}, "[1, 3, 2, 0]", {1, 3, 2, 0}},
      {{nan, 1, 2}, {0, 1, 2}, "[0, 1, 2]", {0, 2, 1}},
  };
  for (const Case& c : cases) {
    FloatIndexBinaryMaxHeap heap(c.keys, static_cast<int>(c.keys.size()));
    for (int i : c.added) {
      EXPECT_TRUE(heap.add(i));
    }
    EXPECT_EQ(heap.toString(), c.heapText);
    EXPECT_EQ(drain(heap), c.polled);
    EXPECT_EQ(heap.toString(), "[]");
  }
}

TEST(FloatIndexBinaryMaxHeap, PollsDistinctKeysInDescendingOrder) {
  uint32_t seed = 99;
  for (int trial = 0; trial < 50; ++trial) {
    const int n = 1 + trial * 37;
    // Distinct keys: the values 0 … n − 1 shuffled.
    std::vector<float> keys(static_cast<std::size_t>(n));
    std::iota(keys.begin(), keys.end(), 0.0f);
    for (int i = n - 1; i > 0; --i) {
      seed = seed * 1664525u + 1013904223u;
      std::swap(keys[static_cast<std::size_t>(i)], keys[(seed >> 8) % static_cast<uint32_t>(i + 1)]);
    }
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    FloatIndexBinaryMaxHeap heap(keys, n);
    for (int i : order) {
      heap.add(i);
    }
    std::sort(order.begin(), order.end(), [&](int a, int b) { return keys[a] > keys[b]; });
    ASSERT_EQ(drain(heap), order);
  }
}

TEST(FloatIndexBinaryMaxHeap, InterleavedUseWithTiesPollsTheLargestKeyEachTime) {
  std::vector<float> keys(300);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = static_cast<float>((i * 7919u) % 13u);
  }
  FloatIndexBinaryMaxHeap heap(keys, 300);
  std::vector<int> held;
  int next = 0;
  for (int step = 0; step < 600; ++step) {
    if (next < 300 && (step % 3 != 2 || held.empty())) {
      heap.add(next);
      held.push_back(next++);
    } else if (!held.empty()) {
      const int top = heap.poll();
      const float best = keys[static_cast<std::size_t>(
          *std::max_element(held.begin(), held.end(), [&](int a, int b) { return keys[a] < keys[b]; }))];
      ASSERT_EQ(keys[static_cast<std::size_t>(top)], best);
      held.erase(std::find(held.begin(), held.end(), top));
    }
  }
}

TEST(FloatIndexBinaryMaxHeap, GrowsByTheCapacityRuleAndKeepsEveryIndex) {
  std::vector<float> keys(400);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = static_cast<float>(i);
  }
  FloatIndexBinaryMaxHeap heap(keys, 0);
  std::vector<int> capacities;
  for (int i = 0; i < 283; ++i) {
    heap.add(i);
    if (capacities.empty() || capacities.back() != heap.capacity()) {
      capacities.push_back(heap.capacity());
    }
  }
  EXPECT_EQ(capacities, (std::vector<int>{2, 6, 14, 30, 62, 126, 189, 282, 423}));
  const std::vector<int> polled = drain(heap);
  ASSERT_EQ(polled.size(), 283u);
  for (int i = 0; i < 283; ++i) {
    EXPECT_EQ(polled[static_cast<std::size_t>(i)], 282 - i);
  }
}

TEST(FloatIndexBinaryMaxHeap, EmptyHeapFailsAndAcceptsNewIndicesAfterDraining) {
  using ploven::common::utils::InvalidState;
  const std::vector<float> keys = {3, 1, 2};
  FloatIndexBinaryMaxHeap heap(keys, 3);
  EXPECT_THROW((void)heap.peek(), InvalidState);
  EXPECT_THROW((void)heap.poll(), InvalidState);
  heap.add(1);
  heap.add(0);
  EXPECT_EQ(heap.peek(), 0);
  EXPECT_EQ(heap.poll(), 0);
  EXPECT_EQ(heap.poll(), 1);
  EXPECT_THROW((void)heap.poll(), InvalidState);
  EXPECT_EQ(heap.size(), 0);
  heap.add(2);
  EXPECT_EQ(heap.peek(), 2);
  EXPECT_EQ(heap.capacity(), 3);
}

TEST(FloatIndexBinaryMaxHeap, RepointedKeysDecideTheNextFrame) {
  std::vector<float> a = {1, 2, 3};
  std::vector<float> b = {3, 2, 1};
  FloatIndexBinaryMaxHeap heap(a, 3);
  for (int i = 0; i < 3; ++i) {
    heap.add(i);
  }
  EXPECT_EQ(drain(heap), (std::vector<int>{2, 1, 0}));
  heap.setKeys(b);
  for (int i = 0; i < 3; ++i) {
    heap.add(i);
  }
  EXPECT_EQ(drain(heap), (std::vector<int>{0, 1, 2}));
}

TEST(FloatIndexBinaryMaxHeap, IndexOutsideTheKeysFailsAtItsFirstComparison) {
  using ploven::common::utils::OutOfRange;
  const std::vector<float> keys = {1, 2};
  FloatIndexBinaryMaxHeap heap(keys, 4);
  heap.add(5);  // the root is stored without a comparison
  EXPECT_THROW(heap.add(0), OutOfRange);
  FloatIndexBinaryMaxHeap other(keys, 4);
  other.add(0);
  EXPECT_THROW(other.add(-1), OutOfRange);
  EXPECT_THROW(FloatIndexBinaryMaxHeap(keys, -1), ploven::common::utils::InvalidArgument);
}
