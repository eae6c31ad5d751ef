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

  // The rank must be in [0, capacity) and not held already (unchecked: the caller adds each
  // entry at most once per round).
  void add(int rank) {
    const auto r = static_cast<unsigned>(rank);
    m_bits[r >> 6] |= uint64_t{1} << (r & 63u);
    m_summary[r >> 12] |= uint64_t{1} << ((r >> 6) & 63u);
    ++m_size;
    if (rank < m_top) {
      m_top = rank;
    }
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
    const int rank = peek();
    const auto r = static_cast<unsigned>(rank);
    uint64_t& word = m_bits[r >> 6];
    word &= word - 1u;
    if (word == 0u) {
      m_summary[r >> 12] &= ~(uint64_t{1} << ((r >> 6) & 63u));
    }
    --m_size;
    m_top = m_size == 0 ? kNone : smallestFrom(r >> 12);
    return rank;
  }

 private:
  static constexpr int kNone = 0x7fffffff;

  [[noreturn]] static void throwEmpty();
  // The smallest rank held, with none in summary words before s.
  int smallestFrom(std::size_t s) const {
    while (m_summary[s] == 0u) {
      ++s;
    }
    const std::size_t w = (s << 6) + static_cast<std::size_t>(std::countr_zero(m_summary[s]));
    return static_cast<int>((w << 6) + static_cast<std::size_t>(std::countr_zero(m_bits[w])));
  }

  std::vector<uint64_t> m_bits;
  std::vector<uint64_t> m_summary;
  int m_capacity = 0;
  int m_size = 0;
  // The smallest rank held, kNone when empty.
  int m_top = kNone;
};

}  // namespace vrex::utils
