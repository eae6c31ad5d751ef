#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace vrex::utils {

// A priority queue of ranks 0 … capacity − 1 in which the smallest rank comes out first: one
// bit per rank and one summary bit per word of them, so that add and poll cost a few word
// operations. With every key of a frame distinct, ranking the keys by decreasing value makes
// it take the entries in the same order as a max-heap of those keys.
class RankQueue final {
 public:
  explicit RankQueue(int capacity = 0);

  int capacity() const { return m_capacity; }
  bool isEmpty() const { return m_size == 0; }
  int size() const { return m_size; }

  // The queue's operations with its size and top held in the value itself, for a loop that
  // has the queue to itself for a while: stores through the loop's own int arrays cannot reach
  // them, so they stay in registers. `store` hands them back to the queue.
  struct Local {
    uint64_t* bits;
    uint64_t* summary;
    int size;
    int top;

    bool isEmpty() const { return size == 0; }
    void add(int rank) {
      const auto r = static_cast<unsigned>(rank);
      bits[r >> 6] |= uint64_t{1} << (r & 63u);
      summary[r >> 12] |= uint64_t{1} << ((r >> 6) & 63u);
      ++size;
      if (rank < top) {
        top = rank;
      }
    }
    int peek() const {
      if (size == 0) [[unlikely]] {
        throwEmpty();
      }
      return top;
    }
    int poll() {
      const int rank = peek();
      const auto r = static_cast<unsigned>(rank);
      uint64_t& word = bits[r >> 6];
      word &= word - 1u;
      if (word == 0u) {
        summary[r >> 12] &= ~(uint64_t{1} << ((r >> 6) & 63u));
      }
      --size;
      top = size == 0 ? kNone : smallestFrom(r >> 12);
      return rank;
    }
    // The smallest rank held, with none in summary words before s.
    int smallestFrom(std::size_t s) const {
      while (summary[s] == 0u) {
        ++s;
      }
      const std::size_t w = (s << 6) + static_cast<std::size_t>(std::countr_zero(summary[s]));
      return static_cast<int>((w << 6) + static_cast<std::size_t>(std::countr_zero(bits[w])));
    }
  };
  Local local() { return Local{m_bits.data(), m_summary.data(), m_size, m_top}; }
  void store(const Local& state) {
    m_size = state.size;
    m_top = state.top;
  }

  // The rank must be in [0, capacity) and not held already (unchecked: the caller adds each
  // entry at most once per round).
  void add(int rank) {
    Local state = local();
    state.add(rank);
    store(state);
  }
  // The smallest rank held; InvalidState when empty.
  int peek() const {
    if (m_size == 0) [[unlikely]] {
      throwEmpty();
    }
    return m_top;
  }
  // The smallest rank held, unchecked: meaningless when empty.
  int top() const { return m_top; }
  // Removes and returns the smallest rank held; InvalidState when empty.
  int poll() {
    Local state = local();
    const int rank = state.poll();
    store(state);
    return rank;
  }

 private:
  static constexpr int kNone = 0x7fffffff;

  [[noreturn]] static void throwEmpty();

  std::vector<uint64_t> m_bits;
  std::vector<uint64_t> m_summary;
  int m_capacity = 0;
  int m_size = 0;
  // The smallest rank held, kNone when empty.
  int m_top = kNone;
};

}  // namespace vrex::utils
