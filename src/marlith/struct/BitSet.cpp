/*
 * Packs the indices into 64-bit words and works a word at a time. Range operations share one walk
 * that validates the range and passes each touched word with its mask to a lambda, while whole-set
 * operations loop over the words directly and need equal sizes. The search for the next set bit
 * relies on the last word's unused high bits being zero.
 */
#include "marlith/struct/BitSet.h"

#include <algorithm>
#include <bit>

#include "ploven/common/utils/Exceptions.h"

namespace marlith::structs {

BitSet::BitSet(int size) : m_size(size) {
  if (size < 0) {
    throw ploven::common::utils::InvalidArgument("negative bit set size");
  }
  // Rounds up to whole words: size 64 gives 127 / 64 = 1, size 65 gives 128 / 64 = 2.
  m_words.assign((static_cast<std::size_t>(size) + 63u) / 64u, 0u);
}

void BitSet::throwOutOfRange() { throw ploven::common::utils::OutOfRange("bit index out of range"); }

void BitSet::checkRange(int from, int to) const {
  if (from < 0 || to > m_size || from > to) {
    throw ploven::common::utils::OutOfRange("bit range out of range");
  }
}

// Calls f(word index, mask of the range's bits in that word) for every word that [from, to) touches.
template <typename F>
void BitSet::forEachWord(int from, int to, F&& f) const {
  checkRange(from, to);
  // Must return before to - 1 is used, which would be -1 for the range [0, 0).
  if (from == to) {
    return;
  }
  const std::size_t first = word(from);
  const std::size_t last = word(to - 1);
  const uint64_t firstMask = ~uint64_t{0} << (static_cast<unsigned>(from) & 63u);
  // Range [60, 70) takes bits 60 to 63 of word 0 and bits 0 to 5 of word 1. Using to - 1 keeps the
  // shift within 0 to 63.
  const uint64_t lastMask = ~uint64_t{0} >> (63u - (static_cast<unsigned>(to - 1) & 63u));
  if (first == last) {
    f(first, firstMask & lastMask);
    return;
  }
  f(first, firstMask);
  for (std::size_t w = first + 1; w < last; ++w) {
    f(w, ~uint64_t{0});
  }
  f(last, lastMask);
}

void BitSet::clearAll() { std::fill(m_words.begin(), m_words.end(), uint64_t{0}); }

void BitSet::assignDifference(const BitSet& a, const BitSet& b) {
  if (a.m_size != m_size || b.m_size != m_size) {
    throw ploven::common::utils::OutOfRange("bit sets of different sizes");
  }
  for (std::size_t w = 0; w < m_words.size(); ++w) {
    // ~b sets the unused high bits, but the AND with a clears them again.
    m_words[w] = a.m_words[w] & ~b.m_words[w];
  }
}

void BitSet::unite(const BitSet& other) {
  if (other.m_size != m_size) {
    throw ploven::common::utils::OutOfRange("bit sets of different sizes");
  }
  for (std::size_t w = 0; w < m_words.size(); ++w) {
    m_words[w] |= other.m_words[w];
  }
}

void BitSet::intersect(const BitSet& other) {
  if (other.m_size != m_size) {
    throw ploven::common::utils::OutOfRange("bit sets of different sizes");
  }
  for (std::size_t w = 0; w < m_words.size(); ++w) {
    m_words[w] &= other.m_words[w];
  }
}

void BitSet::setRange(int from, int to) {
  forEachWord(from, to, [this](std::size_t w, uint64_t m) { m_words[w] |= m; });
}

int BitSet::nextSetBit(int from) const {
  if (from < 0) {
    throwOutOfRange();
  }
  if (from >= m_size) {
    return -1;
  }
  std::size_t w = word(from);
  // Only the first word is masked; later words count whole.
  uint64_t bits = m_words[w] & (~uint64_t{0} << (static_cast<unsigned>(from) & 63u));
  while (bits == 0) {
    if (++w == m_words.size()) {
      return -1;
    }
    bits = m_words[w];
  }
  // Bits at or above size are never set, so the result is always below size.
  return static_cast<int>(w * 64u + static_cast<std::size_t>(std::countr_zero(bits)));
}

int BitSet::count(int from, int to) const {
  int n = 0;
  forEachWord(from, to, [this, &n](std::size_t w, uint64_t m) { n += std::popcount(m_words[w] & m); });
  return n;
}

}  // namespace marlith::structs
