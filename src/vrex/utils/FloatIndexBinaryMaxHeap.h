#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils {

// Binary max-heap of bin indices ordered by an external float key array that the owner keeps
// and may re-point between frames (while the heap is empty). The sift rules fix the order of
// equal and NaN keys, which decides the phase-propagation order of the heap engines: an index
// rises only past strictly smaller parents and sinks only below strictly larger children.
class FloatIndexBinaryMaxHeap final {
 public:
  FloatIndexBinaryMaxHeap(std::span<const float> keys, int capacity);

  // The keys must not change for indices the heap holds.
  void setKeys(std::span<const float> keys) { m_keys = keys; }
  std::span<const float> getKeys() const { return m_keys; }

  // Always true. Grows the storage when full; an index outside the keys fails with OutOfRange
  // at the first comparison that reads its key.
  bool add(int index);
  // Index with the largest key; InvalidState when empty.
  int peek() const;
  // Removes and returns the index with the largest key; InvalidState when empty.
  int poll();

  int size() const { return m_size; }
  bool isEmpty() const { return m_size == 0; }
  int capacity() const { return static_cast<int>(m_heap.size()); }

  // "[a, b, c]" in heap-array order.
  std::string toString() const;

 private:
  float key(int index) const {
    if (static_cast<std::size_t>(static_cast<unsigned>(index)) >= m_keys.size()) {
      throw ploven::common::utils::OutOfRange("heap index outside the key array");
    }
    return m_keys[static_cast<std::size_t>(index)];
  }
  // +1, -1 or 0 by plain float comparisons, so a NaN key compares equal to every key.
  int compare(int a, int b) const {
    const float ka = key(a);
    const float kb = key(b);
    if (ka > kb) {
      return 1;
    }
    if (ka < kb) {
      return -1;
    }
    return 0;
  }
  void grow(int minimum);
  void siftUp(int k, int x);
  void siftDown(int x);

  std::span<const float> m_keys;
  std::vector<int> m_heap;
  int m_size = 0;
};

}  // namespace vrex::utils
