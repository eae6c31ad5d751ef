#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace marlith::structs {

// A fixed-size set of small non-negative indices (per-bin and per-band flags), one bit each
// in 64-bit words. Indices outside [0, size) fail with OutOfRange; no operation after
// construction allocates.
class BitSet final {
 public:
  BitSet() = default;
  explicit BitSet(int size);

  int size() const { return m_size; }

  void set(int i) {
    check(i);
    m_words[word(i)] |= mask(i);
  }
  void set(int i, bool value) {
    if (value) {
      set(i);
    } else {
      clear(i);
    }
  }
  void clear(int i) {
    check(i);
    m_words[word(i)] &= ~mask(i);
  }
  bool test(int i) const {
    check(i);
    return (m_words[word(i)] & mask(i)) != 0;
  }
  void clearAll();
  // The words themselves, index i at bit i % 64 of word i / 64, for loops that test and set
  // indices they know to lie inside the set; bits at or above the size must stay clear.
  std::span<uint64_t> words() { return m_words; }
  // The word holding index i (its bit i % 64), for loops that skip empty words; i must lie in
  // [0, size).
  uint64_t wordAt(int i) const {
    check(i);
    return m_words[word(i)];
  }
  // Becomes a with every index of b removed, word by word; all three of one size, else
  // OutOfRange.
  void assignDifference(const BitSet& a, const BitSet& b);
  // Gains every index of other / keeps only the indices other holds, word by word; both of one
  // size, else OutOfRange.
  void unite(const BitSet& other);
  void intersect(const BitSet& other);
  // Sets every index in [from, to); an empty range does nothing.
  void setRange(int from, int to);
  // The first set index >= from, or -1 when there is none (also for from >= size).
  int nextSetBit(int from) const;
  // Number of set indices in [from, to).
  int count(int from, int to) const;

 private:
  static std::size_t word(int i) { return static_cast<std::size_t>(i) >> 6; }
  static uint64_t mask(int i) { return uint64_t{1} << (static_cast<unsigned>(i) & 63u); }
  // Inline: the phase engines test and set a bit per bin and merge step.
  void check(int i) const {
    if (static_cast<unsigned>(i) >= static_cast<unsigned>(m_size)) [[unlikely]] {
      throwOutOfRange();
    }
  }
  [[noreturn]] static void throwOutOfRange();
  void checkRange(int from, int to) const;
  template <typename F>
  void forEachWord(int from, int to, F&& f) const;

  std::vector<uint64_t> m_words;
  int m_size = 0;
};

}  // namespace marlith::structs
