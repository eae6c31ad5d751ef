#include "marlith/math/ShellSort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

using marlith::math::ShellSort;

namespace {

std::vector<int> identity(int n) {
  std::vector<int> v(static_cast<std::size_t>(n));
  std::iota(v.begin(), v.end(), 0);
  return v;
}

}  // namespace

TEST(ShellSort, EqualKeysKeepTheirOrderWithinAGapChain) {
  std::vector<int> idx = identity(4);
  const std::vector<float> key = {1, 3, 2, 3};
  ShellSort::sort(idx, key, 4);
  EXPECT_EQ(idx, (std::vector<int>{1, 3, 2, 0}));
  EXPECT_EQ(key, (std::vector<float>{1, 3, 2, 3}));
}

// With all keys equal but the last one larger, a gap of exactly n − 1 swaps the first and the
// last entry in one step and nothing moves afterwards; without that gap the largest entry is
// shifted in and the others keep their order. The outcome therefore shows which gaps are used.
TEST(ShellSort, UsesSedgewickGapsUpToTheCount) {
  for (int gap : {5, 19, 41, 109, 209, 505, 929}) {
    const int n = gap + 1;
    std::vector<float> key(static_cast<std::size_t>(n), 2.0f);
    key.back() = 3.0f;
    std::vector<int> idx = identity(n);
    ShellSort::sort(idx, key, n);
    std::vector<int> expected = identity(n);
    std::swap(expected.front(), expected.back());
    EXPECT_EQ(idx, expected) << "n = " << n;
  }
  // n = 5: gap 5 has no pair to compare, so only the insertion pass acts.
  std::vector<int> idx = identity(5);
  ShellSort::sort(idx, std::vector<float>{2, 2, 2, 2, 3}, 5);
  EXPECT_EQ(idx, (std::vector<int>{4, 0, 1, 2, 3}));
}

TEST(ShellSort, ProducesANonIncreasingPermutation) {
  uint32_t seed = 12345;
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  for (int trial = 0; trial < 200; ++trial) {
    const int n = static_cast<int>(next() % 3000);
    const int size = n + static_cast<int>(next() % 3);
    std::vector<float> key(static_cast<std::size_t>(size));
    // Few distinct values so that ties are common.
    for (float& k : key) {
      k = static_cast<float>(next() % 17) * 0.25f;
    }
    std::vector<int> idx = identity(size);
    std::reverse(idx.begin(), idx.end());
    const std::vector<int> before = idx;
    ShellSort::sort(idx, key, n);
    for (int i = 1; i < n; ++i) {
      ASSERT_GE(key[static_cast<std::size_t>(idx[static_cast<std::size_t>(i - 1)])],
                key[static_cast<std::size_t>(idx[static_cast<std::size_t>(i)])]);
    }
    std::vector<int> sortedAfter(idx.begin(), idx.begin() + n);
    std::vector<int> sortedBefore(before.begin(), before.begin() + n);
    std::sort(sortedAfter.begin(), sortedAfter.end());
    std::sort(sortedBefore.begin(), sortedBefore.end());
    ASSERT_EQ(sortedAfter, sortedBefore);
    // Entries at n and beyond are not touched.
    ASSERT_TRUE(std::equal(idx.begin() + n, idx.end(), before.begin() + n));
  }
}

TEST(ShellSort, NanKeyNeitherMovesNorIsPassed) {
  std::vector<int> idx = identity(3);
  ShellSort::sort(idx, std::vector<float>{std::nanf(""), 1, 2}, 3);
  EXPECT_EQ(idx, (std::vector<int>{0, 2, 1}));
}

TEST(ShellSort, ShortCountsDoNothing) {
  for (int n : {-3, 0, 1}) {
    std::vector<int> idx = {2, 0, 1};
    ShellSort::sort(idx, std::vector<float>{0, 1, 2}, n);
    EXPECT_EQ(idx, (std::vector<int>{2, 0, 1}));
  }
}

TEST(ShellSort, RejectsCountsAndIndicesOutOfRange) {
  using ploven::common::utils::OutOfRange;
  const std::vector<float> key = {0, 1, 2};
  std::vector<int> idx = {0, 1, 2};
  EXPECT_THROW(ShellSort::sort(idx, key, 4), OutOfRange);
  for (int bad : {3, -1}) {
    idx = {1, bad, 2};
    EXPECT_THROW(ShellSort::sort(idx, key, 3), OutOfRange);
    EXPECT_EQ(idx, (std::vector<int>{1, bad, 2}));
  }
}

namespace {

// Key sets of the kinds the phase engines meet: distinct powers, few distinct values, all
// zeros, zeros of both signs, tiny and subnormal powers, negatives and NaNs.
std::vector<float> keysOfKind(int kind, int size, uint32_t& seed) {
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  std::vector<float> key(static_cast<std::size_t>(size));
  for (float& k : key) {
    const uint32_t r = next();
    switch (kind) {
      case 0:  // distinct almost surely: a random power over many octaves
        k = std::ldexp(static_cast<float>(r | 1u), -static_cast<int>(next() % 140));
        break;
      case 1:
        k = static_cast<float>(r % 17) * 0.25f;
        break;
      case 2:
        k = 0.0f;
        break;
      case 3:
        k = r % 2 == 0 ? 0.0f : -0.0f;
        break;
      case 4:  // mostly distinct, one zero of each sign somewhere
        k = static_cast<float>(r) * 1e-3f;
        break;
      case 5:  // subnormal and tiny values, ties likely
        k = std::numeric_limits<float>::denorm_min() * static_cast<float>(r % 50);
        break;
      case 6:  // signed and distinct
        k = static_cast<float>(static_cast<int32_t>(r) - (1 << 23));
        break;
      default:  // distinct with a NaN or two
        k = r % 97 == 0 ? std::nanf("") : static_cast<float>(r);
        break;
    }
  }
  if (kind == 4 && size >= 2) {
    key[0] = 0.0f;
    key[static_cast<std::size_t>(size) - 1] = -0.0f;
  }
  return key;
}

}  // namespace

// The fast path must leave exactly the permutation of the Shell passes, ties and NaNs
// included, frame after frame as the engines carry the order over.
TEST(ShellSort, ScratchPathGivesTheShellPermutation) {
  uint32_t seed = 2024;
  ShellSort::Scratch scratch(2049);
  for (int trial = 0; trial < 400; ++trial) {
    const int kind = trial % 8;
    const int n = trial % 50 == 0 ? 2049 : static_cast<int>((seed >> 4) % 2600u);
    std::vector<int> plain = identity(n);
    std::reverse(plain.begin(), plain.end());
    std::vector<int> fast = plain;
    // Frames after a frame with ties (2, 4) go to the Shell passes first, whatever they hold.
    for (int frame = 0; frame < 6; ++frame) {
      std::vector<float> key = keysOfKind(frame == 2 ? 2 : (frame == 4 ? 1 : kind), n, seed);
      if (frame == 5) {
        // Already in decreasing order: nothing moves.
        std::sort(key.begin(), key.end(), [](float a, float b) { return a > b; });
      }
      ShellSort::sort(plain, key, n);
      const bool distinct = ShellSort::sort(fast, key, n, scratch);
      ASSERT_EQ(fast, plain) << "trial " << trial << ", kind " << kind << ", n " << n << ", frame " << frame;
      // Distinct is claimed exactly when the keys are NaN-free and pairwise different, for
      // counts the radix path takes.
      std::vector<float> sorted(key.begin(), key.begin() + n);
      bool reallyDistinct = std::none_of(sorted.begin(), sorted.end(), [](float f) { return std::isnan(f); });
      if (reallyDistinct) {
        std::sort(sorted.begin(), sorted.end());
        reallyDistinct = std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
      }
      ASSERT_EQ(distinct, reallyDistinct && n >= 64 && n <= scratch.capacity()) << "trial " << trial;
    }
  }
}

TEST(ShellSort, ScratchPathKeepsTheSmallCasesAndFailures) {
  using ploven::common::utils::OutOfRange;
  ShellSort::Scratch scratch(8);
  std::vector<int> idx = identity(4);
  ShellSort::sort(idx, std::vector<float>{1, 3, 2, 3}, 4, scratch);
  EXPECT_EQ(idx, (std::vector<int>{1, 3, 2, 0}));
  const std::vector<float> key(100, 1.0f);
  idx = identity(100);
  EXPECT_THROW(ShellSort::sort(idx, key, 101, scratch), OutOfRange);
  idx[50] = 100;
  EXPECT_THROW(ShellSort::sort(idx, key, 100, scratch), OutOfRange);
  EXPECT_EQ(idx[50], 100);
  EXPECT_THROW(ShellSort::Scratch(-1), ploven::common::utils::InvalidArgument);
  // The radix path checks the indices on its first pass: a bad one anywhere fails before idx moves.
  ShellSort::Scratch large(200);
  std::vector<float> keys(150);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    keys[i] = static_cast<float>((i * 37) % 150);
  }
  for (const int at : {0, 75, 149}) {
    for (const int bad : {-1, 150}) {
      idx = identity(150);
      std::reverse(idx.begin(), idx.end());
      idx[static_cast<std::size_t>(at)] = bad;
      const std::vector<int> before = idx;
      EXPECT_THROW(ShellSort::sort(idx, keys, 150, large), OutOfRange) << at << " " << bad;
      EXPECT_EQ(idx, before);
    }
  }
  EXPECT_THROW(ShellSort::sort(idx, keys, 151, large), OutOfRange);
}

namespace {

// Keys like a quiet frame's powers: distinct powers over many octaves, with a share of them
// replaced by a few shared values (zeros of both signs, subnormals, tiny 16-bit-step powers,
// or a repeated large value) that land at the bottom, in the middle or at the top of the order.
std::vector<float> tiedKeys(int n, int share, int where, uint32_t& seed) {
  auto next = [&seed] {
    seed = seed * 1664525u + 1013904223u;
    return seed >> 8;
  };
  const float sharedBottom[] = {0.0f, -0.0f, std::numeric_limits<float>::denorm_min(),
                                3.0f * std::numeric_limits<float>::denorm_min(), 0x1p-30f, 0x1p-28f};
  std::vector<float> key(static_cast<std::size_t>(n));
  for (float& k : key) {
    k = std::ldexp(static_cast<float>(next() | 1u), -static_cast<int>(40 + next() % 60));
    if (static_cast<int>(next() % 1000u) < share) {
      const float low = sharedBottom[next() % 6u];
      k = where == 0 ? low : (where == 1 ? 0x1p-45f * static_cast<float>(1 + next() % 3) : 0x1p20f);
    }
  }
  return key;
}

}  // namespace

// Real frames hold a handful of equal powers among distinct ones; the fast path orders those
// runs by following the Shell passes from the first run down, so runs anywhere in the order,
// indices that repeat, counts on and around the gaps and counts past 2^16 must all give the
// Shell passes' permutation, frame after frame.
TEST(ShellSort, ScratchPathOrdersRunsOfEqualKeysAsTheShellPasses) {
  struct Case {
    int n;
    int share;  // per mille of keys replaced by a shared value
    int where;  // 0 bottom, 1 middle, 2 top
  };
  const Case cases[] = {{64, 30, 0},    {65, 500, 0},   {109, 10, 1},  {110, 200, 2},  {209, 5, 0},
                        {505, 20, 1},   {929, 2, 0},    {1025, 8, 0},  {1025, 60, 1},  {2049, 3, 0},
                        {2049, 900, 0}, {2049, 40, 2},  {2161, 15, 0}, {3905, 10, 1},  {4097, 5, 0},
                        {8193, 2, 0},   {8193, 300, 1}, {16001, 1, 2}, {70001, 1, 0}, {70001, 50, 1}};
  ShellSort::Scratch scratch(70001);
  uint32_t seed = 77;
  for (const Case& c : cases) {
    std::vector<int> plain = identity(c.n);
    if (c.n % 2 == 0) {
      // Some indices twice, some never.
      for (int i = 0; i < c.n; i += 7) {
        plain[static_cast<std::size_t>(i)] = plain[static_cast<std::size_t>(i / 2)];
      }
    }
    std::vector<int> fast = plain;
    std::vector<float> key = tiedKeys(c.n, c.share, c.where, seed);
    for (int frame = 0; frame < 4; ++frame) {
      ShellSort::sort(plain, key, c.n);
      ShellSort::sort(fast, key, c.n, scratch);
      ASSERT_EQ(fast, plain) << "n " << c.n << ", share " << c.share << ", where " << c.where << ", frame " << frame;
      // The next frame's powers move a little, so the carried order is nearly sorted.
      for (float& k : key) {
        if (k > 0.0f && seed % 3u != 0u) {
          k *= 1.0f + static_cast<float>(static_cast<int>(seed >> 20) - 2048) * 0x1p-13f;
        }
        seed = seed * 1664525u + 1013904223u;
      }
    }
  }
}
