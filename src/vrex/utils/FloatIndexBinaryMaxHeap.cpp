/*
 * Carries the heap's less common paths: construction, growth, failures and printing. The inline
 * add comes to addChecked when the storage is full or when the new index or the root lies outside
 * the keys; otherwise it sifts directly. Growth comes before taking a Local, because a Local
 * points into the storage that grow replaces.
 */
#include "vrex/utils/FloatIndexBinaryMaxHeap.h"

#include <algorithm>
#include <limits>
#include <new>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils {

FloatIndexBinaryMaxHeap::FloatIndexBinaryMaxHeap(std::span<const float> keys, int capacity) : m_keys(keys) {
  if (capacity < 0) {
    throw ploven::common::utils::InvalidArgument("negative heap capacity");
  }
  m_heap.assign(static_cast<std::size_t>(capacity), Entry{0.0f, 0});
}

bool FloatIndexBinaryMaxHeap::addChecked(int index) {
  if (m_size >= capacity()) {
    // size + 1 wraps negative at the int limit and is then refused by grow.
    grow(static_cast<int>(static_cast<uint32_t>(m_size) + 1u));
  }
  const int k = m_size;
  // The unsigned cast turns a negative index into a huge one (-1 becomes 4294967295), so one
  // comparison covers both ends.
  const bool inside = static_cast<std::size_t>(static_cast<unsigned>(index)) < m_keys.size();
  if (k == 0) {
    m_size = 1;
    m_heap[0] = Entry{inside ? m_keys[static_cast<std::size_t>(index)] : 0.0f, index};
    m_rootOutside = !inside;
    return true;
  }
  // Every add below the root compares with its parent, and a lone root is that parent.
  if (!inside || m_rootOutside) {
    throw ploven::common::utils::OutOfRange("heap index outside the key array");
  }
  Local state = localUnchecked();
  state.add(index);
  store(state);
  return true;
}

FloatIndexBinaryMaxHeap::Local FloatIndexBinaryMaxHeap::local(int adds) {
  if (m_rootOutside) {
    throw ploven::common::utils::OutOfRange("heap index outside the key array");
  }
  const int64_t wanted = static_cast<int64_t>(m_size) + adds;
  if (wanted > capacity()) {
    // A total beyond the int range is passed as -1, which grow answers with bad_alloc.
    grow(wanted > std::numeric_limits<int>::max() ? -1 : static_cast<int>(wanted));
  }
  return localUnchecked();
}

void FloatIndexBinaryMaxHeap::throwEmpty() { throw ploven::common::utils::InvalidState(); }

void FloatIndexBinaryMaxHeap::grow(int minimum) {
  if (minimum < 0) {
    throw std::bad_alloc();
  }
  const int64_t old = capacity();
  // Capacity 10 becomes 22 and 64 becomes 96; 64-bit arithmetic keeps the result from overflowing
  // before the clamp.
  int64_t wanted = old < 64 ? (old + 1) * 2 : (old / 2) * 3;
  wanted = std::min<int64_t>(wanted, std::numeric_limits<int>::max());
  wanted = std::max<int64_t>(wanted, minimum);
  std::vector<Entry> grown(static_cast<std::size_t>(wanted), Entry{0.0f, 0});
  std::copy_n(m_heap.begin(), std::min(old, wanted), grown.begin());
  // Swapped in only once filled, so a failed allocation leaves the heap as it was.
  m_heap.swap(grown);
}

std::string FloatIndexBinaryMaxHeap::toString() const {
  std::string text = "[";
  for (int i = 0; i < m_size; ++i) {
    if (i > 0) {
      text += ", ";
    }
    text += std::to_string(m_heap[static_cast<std::size_t>(i)].index);
  }
  return text + "]";
}

}  // namespace vrex::utils
