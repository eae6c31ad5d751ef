#include "vrex/utils/FloatIndexBinaryMaxHeap.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <new>

namespace vrex::utils {

FloatIndexBinaryMaxHeap::FloatIndexBinaryMaxHeap(std::span<const float> keys, int capacity) : m_keys(keys) {
  if (capacity < 0) {
    throw ploven::common::utils::InvalidArgument("negative heap capacity");
  }
  m_heap.assign(static_cast<std::size_t>(capacity), 0);
}

bool FloatIndexBinaryMaxHeap::add(int index) {
  if (m_size >= capacity()) {
    // size + 1 wraps negative at the int limit and is then refused by grow.
    grow(static_cast<int>(static_cast<uint32_t>(m_size) + 1u));
  }
  const int k = m_size;
  m_size = k + 1;
  if (k == 0) {
    m_heap[0] = index;
  } else {
    siftUp(k, index);
  }
  return true;
}

int FloatIndexBinaryMaxHeap::peek() const {
  if (m_size == 0) {
    throw ploven::common::utils::InvalidState();
  }
  return m_heap[0];
}

int FloatIndexBinaryMaxHeap::poll() {
  if (m_size == 0) {
    throw ploven::common::utils::InvalidState();
  }
  const int n = --m_size;
  const int result = m_heap[0];
  if (n != 0) {
    siftDown(m_heap[static_cast<std::size_t>(n)]);
  }
  return result;
}

void FloatIndexBinaryMaxHeap::grow(int minimum) {
  if (minimum < 0) {
    throw std::bad_alloc();
  }
  const int64_t old = capacity();
  int64_t wanted = old < 64 ? (old + 1) * 2 : (old / 2) * 3;
  wanted = std::min<int64_t>(wanted, std::numeric_limits<int>::max());
  wanted = std::max<int64_t>(wanted, minimum);
  std::vector<int> grown(static_cast<std::size_t>(wanted), 0);
  std::copy_n(m_heap.begin(), std::min(old, wanted), grown.begin());
  m_heap.swap(grown);
}

void FloatIndexBinaryMaxHeap::siftUp(int k, int x) {
  int* const heap = m_heap.data();
  while (k > 0) {
    const int parent = (k - 1) / 2;
    const int e = heap[parent];
    if (compare(x, e) <= 0) {
      break;
    }
    heap[k] = e;
    k = parent;
  }
  heap[k] = x;
}

void FloatIndexBinaryMaxHeap::siftDown(int x) {
  int* const heap = m_heap.data();
  const int half = m_size / 2;
  int k = 0;
  while (k < half) {
    int child = 2 * k + 1;
    int c = heap[child];
    const int right = child + 1;
    // On equal keys the left child is taken.
    if (right < m_size && compare(c, heap[right]) < 0) {
      child = right;
      c = heap[child];
    }
    if (compare(x, c) >= 0) {
      break;
    }
    heap[k] = c;
    k = child;
  }
  heap[k] = x;
}

std::string FloatIndexBinaryMaxHeap::toString() const {
  std::string text = "[";
  for (int i = 0; i < m_size; ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += std::to_string(m_heap[static_cast<std::size_t>(i)]);
  }
  return text + "]";
}

}  // namespace vrex::utils
