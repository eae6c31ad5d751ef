/*
 * Exercises a max heap that stores int indices and orders them by float keys supplied from
 * outside. The order among equal and NaN keys counts as behaviour: a small reference heap spells
 * out the sift rules, and random runs must match it poll by poll. Other tests check against
 * sorting or a linear search for the maximum, and cover growth, use after draining, switching to
 * other keys, and indices without a key.
 */
#include "vrex/utils/FloatIndexBinaryMaxHeap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <new>
#include <numeric>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

using vrex::utils::FloatIndexBinaryMaxHeap;

namespace {

// Polls until nothing is left, so the result is the poll order and the heap can be refilled
// afterwards.
std::vector<int> drain(FloatIndexBinaryMaxHeap& heap) {
  std::vector<int> out;
  while (!heap.isEmpty()) {
    out.push_back(heap.poll());
  }
  return out;
}

// The sift rules written out directly over the external keys, as a reference for the heap,
// which keeps a copy of each key beside its index.
class ReferenceHeap {
 public:
  // Keeps a reference, so the key vector must outlive this object and stay unchanged while indices
  // are held.
  explicit ReferenceHeap(const std::vector<float>& keys) : m_keys(keys) {}
  void add(int x) {
    std::size_t k = m_heap.size();
    m_heap.push_back(x);
    while (k > 0) {
      const std::size_t parent = (k - 1) / 2;
      // Only a strictly larger key climbs. An equal key stays below its parent, and so does any
      // pair with a NaN, where > is false; writing this as <= would let NaNs climb.
      if (!(key(x) > key(m_heap[parent]))) {
        break;
      }
      m_heap[k] = m_heap[parent];
      k = parent;
    }
    m_heap[k] = x;
  }
  // Needs a non-empty heap. The last index is taken off and sinks from the root until it finds its
  // place.
  int poll() {
    const int result = m_heap.front();
    const int x = m_heap.back();
    m_heap.pop_back();
    const std::size_t size = m_heap.size();
    if (size == 0) {
      return result;
    }
    std::size_t k = 0;
    // Nodes below size / 2 are those with a left child. With size 5 these are 0 and 1; node 2
    // would need a child at 5.
    while (k < size / 2) {
      std::size_t child = 2 * k + 1;
      // The right child wins only when strictly larger, so ties and NaNs choose the left one. The
      // bounds check covers a last parent with a single child.
      if (child + 1 < size && key(m_heap[child]) < key(m_heap[child + 1])) {
        ++child;
      }
      // Sinking stops at an equal key, or when either key is NaN.
      if (!(key(x) < key(m_heap[child]))) {
        break;
      }
      m_heap[k] = m_heap[child];
      k = child;
    }
    m_heap[k] = x;
    return result;
  }
  bool isEmpty() const { return m_heap.empty(); }

 private:
  float key(int i) const { return m_keys[static_cast<std::size_t>(i)]; }
  const std::vector<float>& m_keys;
  std::vector<int> m_heap;
};

}  // namespace

// Random adds and polls over few distinct keys, zeros of both signs and NaNs, as the merge of
// the phase engines drives it: every poll matches the reference, tie for tie.
TEST(FloatIndexBinaryMaxHeap, MatchesTheSiftRulesOnTiesZerosAndNans) {
  uint32_t seed = 7;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    // Drops the low 8 bits, which repeat with short periods in a generator that wraps at a power
    // of two. The 24 bits left convert to float exactly.
    return seed >> 8;
  };
  // 2 appears twice to make ties more frequent. The modulus 7 leaves out the final 5; every third
  // trial uses all eight values.
  const float values[] = {0.0f, -0.0f, 1.0f, 2.0f, 2.0f, 1e-30f, std::nanf(""), 5.0f};
  for (int trial = 0; trial < 200; ++trial) {
    const int n = 1 + static_cast<int>(next() % 400);
    std::vector<float> keys(static_cast<std::size_t>(n));
    const bool distinct = trial % 4 == 0;
    for (int i = 0; i < n; ++i) {
      keys[static_cast<std::size_t>(i)] =
          distinct ? static_cast<float>(next()) : values[next() % (trial % 3 == 0 ? 8u : 7u)];
    }
    FloatIndexBinaryMaxHeap heap(keys, n);
    ReferenceHeap reference(keys);
    int added = 0;
    while (added < n || !reference.isEmpty()) {
      // An empty heap forces an add; otherwise about two steps in three add until all indices are
      // in, and then only polls remain.
      if (added < n && (reference.isEmpty() || next() % 3 != 0)) {
        heap.add(added);
        reference.add(added);
        ++added;
      } else {
        const int top = heap.peek();
        const float topKey = heap.peekKey();
        // Compares bit patterns because a NaN never equals itself, while 0 and -0 would compare
        // equal.
        ASSERT_EQ(std::bit_cast<uint32_t>(topKey), std::bit_cast<uint32_t>(keys[static_cast<std::size_t>(top)]));
        const int polled = heap.poll();
        ASSERT_EQ(polled, top);
        ASSERT_EQ(polled, reference.poll()) << "trial " << trial;
      }
    }
    EXPECT_TRUE(heap.isEmpty());
  }
}

// Worked cases for ties and NaN keys: the order follows the sift rules, not insertion order.
TEST(FloatIndexBinaryMaxHeap, TiesAndNanKeysFollowTheSiftRules) {
  struct Case {
    std::vector<float> keys;
    std::vector<int> added;
    std::string heapText;
    std::vector<int> polled;
  };
  const float nan = std::nanf("");
  // In the first case, polling 5 moves 9 to the root, where it stays because 7 is not larger, so 9
  // comes out before 7. In the last, NaN at the root stops 1 and 2 from climbing, so index 0
  // leaves first although its key is not the largest.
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
    // A Fisher-Yates shuffle: the remainder runs from 0 to i, so an element may stay where it is.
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
    // With distinct keys just one descending order exists, so the whole sequence can be compared
    // and not only the keys.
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
    // Two adds and one poll per three steps bring in all 300 indices in 450 steps with 150 polled;
    // the last 150 steps poll the rest.
    if (next < 300 && (step % 3 != 2 || held.empty())) {
      heap.add(next);
      held.push_back(next++);
    } else if (!held.empty()) {
      const int top = heap.poll();
      const float best = keys[static_cast<std::size_t>(
          *std::max_element(held.begin(), held.end(), [&](int a, int b) { return keys[a] < keys[b]; }))];
      // Compares keys, not indices: only 13 key values exist, so several held indices may share
      // the maximum.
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
  // Up to 126 each capacity is twice the previous one plus 2. After that it is halved, rounded
  // down, and tripled: 189 gives 94 and then 282. The 283rd add is the first to need 423.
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
  // The heap was drained first, so no entry carrying a key from a is left to be compared with keys
  // from b.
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
  // Index 0 is valid, but placing it means comparing it with the root 5, which has no key.
  EXPECT_THROW(heap.add(0), OutOfRange);
  FloatIndexBinaryMaxHeap other(keys, 4);
  other.add(0);
  EXPECT_THROW(other.add(-1), OutOfRange);
  EXPECT_THROW(FloatIndexBinaryMaxHeap(keys, -1), ploven::common::utils::InvalidArgument);
}
