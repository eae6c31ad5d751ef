#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vrex::utils {

// Binary max-heap of bin indices ordered by an external float key array that the owner keeps
// and may re-point between frames (while the heap is empty). The sift rules fix the order of
// equal and NaN keys, which decides the phase-propagation order of the heap engines: an index
// rises only past strictly smaller parents and sinks only below strictly larger children.
//
// Each entry keeps its key beside its index, read once when the index is added: keys must not
// change while their index is held anyway, and the sifts then touch one array only.
class FloatIndexBinaryMaxHeap final {
 public:
  FloatIndexBinaryMaxHeap(std::span<const float> keys, int capacity);

  // The keys must not change for indices the heap holds.
  void setKeys(std::span<const float> keys) { m_keys = keys; }
  std::span<const float> getKeys() const { return m_keys; }

  struct Entry {
    float key;
    int index;
  };

  // The heap's operations with its size held in the value itself, for a loop that has the
  // heap to itself for a while: stores through the loop's own int arrays cannot reach it, so
  // it stays in a register. `store` hands it back to the heap.
  struct Local {
    Entry* heap;
    const float* keys;
    int size;

    bool isEmpty() const { return size == 0; }
    // Unchecked: room for the entry and an index inside the keys are the caller's to ensure
    // (see `local`).
    void add(int index) {
      const int k = size;
      size = k + 1;
      const Entry x{keys[static_cast<std::size_t>(index)], index};
      if (k == 0) {
        heap[0] = x;
      } else {
        siftUp(k, x);
      }
    }
    float peekKey() const {
      if (size == 0) [[unlikely]] {
        throwEmpty();
      }
      return heap[0].key;
    }
    int poll() {
      if (size == 0) [[unlikely]] {
        throwEmpty();
      }
      const int n = --size;
      const int result = heap[0].index;
      if (n != 0) {
        siftDown(heap[static_cast<std::size_t>(n)]);
      }
      return result;
    }
    // Rises only past strictly smaller parents; a NaN key compares equal to every key.
    void siftUp(int k, Entry x) {
      while (k > 0) {
        const int parent = (k - 1) / 2;
        const Entry e = heap[parent];
        if (!(x.key > e.key)) {
          break;
        }
        heap[k] = e;
        k = parent;
      }
      heap[k] = x;
    }
    // Sinks only below a strictly larger child; on equal children the left one is taken.
    void siftDown(Entry x) {
      const int half = size / 2;
      int k = 0;
      while (k < half) {
        int child = 2 * k + 1;
        Entry c = heap[child];
        const int right = child + 1;
        if (right < size && c.key < heap[right].key) {
          child = right;
          c = heap[child];
        }
        if (!(x.key < c.key)) {
          break;
        }
        heap[k] = c;
        k = child;
      }
      heap[k] = x;
    }
  };
  // The local form for up to `adds` more adds of indices inside the keys: grows the storage to
  // hold them first. OutOfRange when the root lies outside the keys (every add would fail).
  Local local(int adds);
  void store(const Local& state) { m_size = state.size; }

  // Always true. Grows the storage when full. An index outside the keys fails with OutOfRange
  // at the first comparison that would read its key: at once, unless the heap is empty, where
  // it is stored as the root without a comparison and the next add fails.
  bool add(int index) {
    const int k = m_size;
    if (k >= capacity() || static_cast<std::size_t>(static_cast<unsigned>(index)) >= m_keys.size() ||
        m_rootOutside) [[unlikely]] {
      return addChecked(index);
    }
    Local state = localUnchecked();
    state.add(index);
    store(state);
    return true;
  }
  // Index with the largest key; InvalidState when empty.
  int peek() const {
    if (m_size == 0) [[unlikely]] {
      throwEmpty();
    }
    return m_heap[0].index;
  }
  // The key of the index that peek returns, as it was when the index was added; InvalidState
  // when empty.
  float peekKey() const {
    if (m_size == 0) [[unlikely]] {
      throwEmpty();
    }
    return m_heap[0].key;
  }
  // Removes and returns the index with the largest key; InvalidState when empty.
  int poll() {
    Local state = localUnchecked();
    const int result = state.poll();
    store(state);
    return result;
  }

  int size() const { return m_size; }
  bool isEmpty() const { return m_size == 0; }
  int capacity() const { return static_cast<int>(m_heap.size()); }

  // "[a, b, c]" in heap-array order.
  std::string toString() const;

 private:
  Local localUnchecked() { return Local{m_heap.data(), m_keys.data(), m_size}; }
  bool addChecked(int index);
  [[noreturn]] static void throwEmpty();
  void grow(int minimum);

  std::span<const float> m_keys;
  std::vector<Entry> m_heap;
  int m_size = 0;
  // The root's index lies outside the keys: it was stored without a comparison.
  bool m_rootOutside = false;
};

}  // namespace vrex::utils
