/*
 * Exercises BitSet in two ways: a long random run compared step by step with one bool per bit, and
 * fixed cases for ranges, bounds and the operations that combine two sets. The random run applies
 * each change to both sides, then compares them at the index just used. The fixed cases also pin
 * down which arguments must throw.
 */
#include "marlith/struct/BitSet.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

using marlith::structs::BitSet;

namespace {

// The search includes from itself, and from equal to the size skips the loop and gives -1.
int referenceNext(const std::vector<bool>& ref, int from) {
  for (int i = from; i < static_cast<int>(ref.size()); ++i) {
    if (ref[static_cast<std::size_t>(i)]) {
      return i;
    }
  }
  return -1;
}

}  // namespace

// Random operations against a vector<bool> model, over sizes around word boundaries.
TEST(BitSet, MatchesAReferenceModel) {
  uint32_t seed = 7;
  // Gives a value in [0, bound), so bound must be positive. The fixed seed makes failures
  // repeatable, and the shift drops the generator's low bits, which repeat with short periods.
  auto next = [&seed](int bound) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int>((seed >> 8) % static_cast<uint32_t>(bound));
  };
  for (int size : {1, 63, 64, 65, 128, 1025}) {
    BitSet bits(size);
    std::vector<bool> ref(static_cast<std::size_t>(size));
    for (int op = 0; op < 3000; ++op) {
      const int i = next(size);
      switch (next(6)) {
        case 0:
          bits.set(i);
          ref[static_cast<std::size_t>(i)] = true;
          break;
        case 1:
          bits.clear(i);
          ref[static_cast<std::size_t>(i)] = false;
          break;
        case 2: {
          const bool v = next(2) == 1;
          bits.set(i, v);
          ref[static_cast<std::size_t>(i)] = v;
          break;
        }
        case 3: {
          // The end is exclusive and lies in [i, size], so both empty ranges and ranges reaching
          // the last bit occur.
          const int to = i + next(size - i + 1);
          bits.setRange(i, to);
          for (int k = i; k < to; ++k) {
            ref[static_cast<std::size_t>(k)] = true;
          }
          break;
        }
        case 4:
          // Clearing happens about once in 300 operations, which lets set bits build up in
          // between.
          if (next(50) == 0) {
            bits.clearAll();
            ref.assign(ref.size(), false);
          }
          break;
        default: {
          const int to = i + next(size - i + 1);
          int expected = 0;
          for (int k = i; k < to; ++k) {
            expected += ref[static_cast<std::size_t>(k)] ? 1 : 0;
          }
          ASSERT_EQ(bits.count(i, to), expected);
        }
      }
      ASSERT_EQ(bits.test(i), ref[static_cast<std::size_t>(i)]);
      ASSERT_EQ(bits.nextSetBit(i), referenceNext(ref, i));
    }
    // The size itself is a valid start for the search, one past the last bit.
    EXPECT_EQ(bits.nextSetBit(size), -1);
  }
}

TEST(BitSet, SetRangeAcrossWords) {
  BitSet bits(200);
  bits.setRange(60, 130);
  EXPECT_FALSE(bits.test(59));
  EXPECT_TRUE(bits.test(60));
  EXPECT_TRUE(bits.test(129));
  EXPECT_FALSE(bits.test(130));
  // The range crosses bits 64 and 128: 4 + 64 + 2 = 70 bits.
  EXPECT_EQ(bits.count(0, 200), 70);
  EXPECT_EQ(bits.nextSetBit(0), 60);
  EXPECT_EQ(bits.nextSetBit(130), -1);
  bits.setRange(5, 5);
  EXPECT_EQ(bits.count(0, 200), 70);
}

TEST(BitSet, RejectsIndicesOutsideTheSet) {
  using ploven::common::utils::OutOfRange;
  BitSet bits(10);
  EXPECT_THROW(bits.set(10), OutOfRange);
  EXPECT_THROW(bits.set(-1), OutOfRange);
  EXPECT_THROW(bits.clear(10), OutOfRange);
  EXPECT_THROW((void)bits.test(10), OutOfRange);
  EXPECT_THROW(bits.setRange(3, 11), OutOfRange);
  // A reversed range throws, whereas equal ends are an accepted empty range.
  EXPECT_THROW(bits.setRange(4, 3), OutOfRange);
  EXPECT_THROW((void)bits.nextSetBit(-1), OutOfRange);
  EXPECT_THROW(BitSet(-1), ploven::common::utils::InvalidArgument);
  BitSet empty(0);
  EXPECT_EQ(empty.nextSetBit(0), -1);
}

// Word by word, over a size that ends inside a word: bit k is a_k and not b_k, and whatever
// the target held before is gone.
TEST(BitSet, DifferenceKeepsWhatOnlyTheFirstSetHolds) {
  constexpr int n = 150;
  BitSet a(n);
  BitSet b(n);
  BitSet target(n);
  for (int k = 0; k < n; ++k) {
    a.set(k, k % 3 != 0);
    b.set(k, k % 5 == 0);
    // Old contents disagree with the result both ways: bit 0 starts set and must end clear, bit 1
    // starts clear and must end set.
    target.set(k, k % 2 == 0);
  }
  target.assignDifference(a, b);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(target.test(k), k % 3 != 0 && k % 5 != 0) << k;
  }
  BitSet other(n + 1);
  EXPECT_THROW(target.assignDifference(a, other), ploven::common::utils::OutOfRange);
}

// Union and intersection, word by word over a size that ends inside a word.
TEST(BitSet, UniteAndIntersectCombineWordByWord) {
  constexpr int n = 150;
  BitSet a(n);
  BitSet b(n);
  for (int k = 0; k < n; ++k) {
    a.set(k, k % 3 == 0);
    b.set(k, k % 5 == 0);
  }
  // unite and intersect change the set they are called on, so each works on its own copy of a.
  BitSet either = a;
  either.unite(b);
  BitSet both = a;
  both.intersect(b);
  for (int k = 0; k < n; ++k) {
    EXPECT_EQ(either.test(k), k % 3 == 0 || k % 5 == 0) << k;
    EXPECT_EQ(both.test(k), k % 15 == 0) << k;
  }
  // 149 is a multiple of neither 3 nor 5, so the search must run off the end without reporting a
  // bit past the size.
  EXPECT_EQ(either.nextSetBit(n - 1), -1);
  BitSet other(n + 1);
  EXPECT_THROW(either.unite(other), ploven::common::utils::OutOfRange);
  EXPECT_THROW(both.intersect(other), ploven::common::utils::OutOfRange);
}
