#include "marlith/math/ShellSort.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

#include "ploven/common/utils/Exceptions.h"

namespace marlith::math {

namespace {

// Sedgewick's 1986 increments in increasing order: 9·4^k − 9·2^k + 1 at even positions,
// 4^(k+2) − 3·2^(k+2) + 1 at odd ones, k = 0 … 13.
constexpr std::array<int, 28> makeGaps() {
  std::array<int, 28> gaps{};
  for (int k = 0; k < 14; ++k) {
    const int64_t p2 = int64_t{1} << k;
    const int64_t p4 = p2 * p2;
    gaps[static_cast<std::size_t>(2 * k)] = static_cast<int>(9 * p4 - 9 * p2 + 1);
    gaps[static_cast<std::size_t>(2 * k + 1)] = static_cast<int>(16 * p4 - 12 * p2 + 1);
  }
  return gaps;
}

constexpr std::array<int, 28> kGaps = makeGaps();
static_assert(kGaps[0] == 1 && kGaps[1] == 5 && kGaps[2] == 19 && kGaps[3] == 41 && kGaps[4] == 109 &&
              kGaps[5] == 209 && kGaps[6] == 505 && kGaps[7] == 929);
static_assert(kGaps[27] == (1 << 30) - 3 * (1 << 15) + 1);

// Below this count the radix passes' fixed cost outweighs the Shell passes.
constexpr int kRadixMinimum = 64;

// Four bytes of a 32-bit key: few enough buckets that clearing and summing them stays cheap
// next to the scatter passes at the engines' bin counts.
constexpr int kDigits = 4;
constexpr int kBuckets = 256;

// A non-NaN float as an integer that grows as the float falls, with both zeros as one value.
uint32_t descendingRank(float f) {
  uint32_t b = std::bit_cast<uint32_t>(f);
  if ((b << 1) == 0u) {
    b = 0u;
  }
  const uint32_t ascending = (b & 0x80000000u) != 0u ? ~b : (b | 0x80000000u);
  return ~ascending;
}

// Keys read in index order: whether one is NaN, whether they never rise, and whether they
// always fall.
struct OrderCheck {
  bool nan;
  bool descending = true;
  bool strictly = true;
  float previous;
  explicit OrderCheck(float first) : nan(first != first), previous(first) {}
  void add(float f) {
    nan |= f != f;
    descending &= !(f > previous);
    strictly &= f < previous;
    previous = f;
  }
};

}  // namespace

ShellSort::Scratch::Scratch(int capacity) {
  if (capacity < 0) {
    throw ploven::common::utils::InvalidArgument("negative sort capacity");
  }
  m_front.assign(static_cast<std::size_t>(capacity), 0u);
  m_back.assign(static_cast<std::size_t>(capacity), 0u);
  m_keyed.assign(static_cast<std::size_t>(capacity), KeyedIndex{0.0f, 0});
}

void ShellSort::checkIndices(std::span<const int> idx, std::span<const float> key, int n) {
  if (static_cast<std::size_t>(n) > idx.size()) {
    throw ploven::common::utils::OutOfRange("index count exceeds the index array");
  }
  // Validate once so that the inner loops read keys unchecked and a bad index leaves idx as it was.
  for (int i = 0; i < n; ++i) {
    const int v = idx[static_cast<std::size_t>(i)];
    if (v < 0 || static_cast<std::size_t>(v) >= key.size()) {
      throw ploven::common::utils::OutOfRange("index outside the key array");
    }
  }
}

void ShellSort::shellPasses(int* const a, const float* const k, int n) {
  int t = 0;
  while (t < static_cast<int>(kGaps.size()) && kGaps[static_cast<std::size_t>(t)] <= n) {
    ++t;
  }
  for (int g = t - 1; g >= 0; --g) {
    const int h = kGaps[static_cast<std::size_t>(g)];
    for (int s = 0; s < h; ++s) {
      for (int i = s + h; i < n; i += h) {
        const int v = a[i];
        const float kv = k[v];
        int j = i;
        // Strictly greater: equal keys are never exchanged and a NaN key neither moves nor is passed.
        while (j - h >= s && kv > k[a[j - h]]) {
          a[j] = a[j - h];
          j -= h;
        }
        a[j] = v;
      }
    }
  }
}

void ShellSort::shellPasses(int* const a, const float* const k, int n, KeyedIndex* const p) {
  for (int i = 0; i < n; ++i) {
    p[i] = KeyedIndex{k[a[i]], a[i]};
  }
  keyedPasses(a, n, p);
}

void ShellSort::keyedPasses(int* const a, int n, KeyedIndex* const p) {
  int t = 0;
  while (t < static_cast<int>(kGaps.size()) && kGaps[static_cast<std::size_t>(t)] <= n) {
    ++t;
  }
  for (int g = t - 1; g >= 0; --g) {
    const int h = kGaps[static_cast<std::size_t>(g)];
    // The gap chains share no position, so inserting in plain index order (each element into
    // its own chain, the chain's elements still in their order) is chain after chain's result.
    for (int i = h; i < n; ++i) {
      const KeyedIndex v = p[i];
      int j = i;
      while (j >= h && v.key > p[j - h].key) {
        p[j] = p[j - h];
        j -= h;
      }
      p[j] = v;
    }
  }
  for (int i = 0; i < n; ++i) {
    a[i] = p[i].index;
  }
}

void ShellSort::sort(std::span<int> idx, std::span<const float> key, int n) {
  if (n < 2) {
    return;
  }
  checkIndices(idx, key, n);
  shellPasses(idx.data(), key.data(), n);
}

bool ShellSort::sort(std::span<int> idx, std::span<const float> key, int n, Scratch& scratch) {
  if (n < 2) {
    return false;
  }
  checkIndices(idx, key, n);
  int* const a = idx.data();
  const float* const k = key.data();
  if (n < kRadixMinimum || n > scratch.capacity()) {
    shellPasses(a, k, n);
    return false;
  }

  KeyedIndex* const keyed = scratch.m_keyed.data();
  if (scratch.m_lastTied) {
    // Equal keys are likely again: the Shell passes, then one look at the result for ties.
    // The keys go beside their indices on the pass that checks their order.
    keyed[0] = KeyedIndex{k[a[0]], a[0]};
    OrderCheck order(keyed[0].key);
    for (int i = 1; i < n; ++i) {
      keyed[i] = KeyedIndex{k[a[i]], a[i]};
      order.add(keyed[i].key);
    }
    if (order.descending && !order.nan) {
      scratch.m_lastTied = !order.strictly;
      return order.strictly;
    }
    keyedPasses(a, n, keyed);
    bool distinct = !order.nan;
    for (int i = 1; i < n && distinct; ++i) {
      distinct = keyed[i].key < keyed[i - 1].key;
    }
    scratch.m_lastTied = !distinct;
    return distinct;
  }

  // One pass: the (rank, index) pairs, the three digit histograms, NaN and order checks.
  std::array<std::array<uint32_t, kBuckets>, kDigits> counts{};
  uint64_t* src = scratch.m_front.data();
  uint64_t* dst = scratch.m_back.data();
  OrderCheck order(k[a[0]]);
  for (int i = 0; i < n; ++i) {
    const float f = k[a[i]];
    if (i > 0) {
      order.add(f);
    }
    const uint32_t r = descendingRank(f);
    src[i] = (static_cast<uint64_t>(r) << 32) | static_cast<uint32_t>(a[i]);
    ++counts[0][r & 0xffu];
    ++counts[1][(r >> 8) & 0xffu];
    ++counts[2][(r >> 16) & 0xffu];
    ++counts[3][r >> 24];
  }
  // A NaN makes the Shell passes' result no sort at all; a non-increasing NaN-free input is
  // left as it is by every Shell pass, ties included (all-zero frames are common).
  if (order.nan) {
    shellPasses(a, k, n, keyed);
    scratch.m_lastTied = true;
    return false;
  }
  if (order.descending) {
    scratch.m_lastTied = !order.strictly;
    return order.strictly;
  }

  // Least significant digit first; a digit that all keys share needs no pass.
  for (int d = 0; d < kDigits; ++d) {
    std::array<uint32_t, kBuckets>& c = counts[static_cast<std::size_t>(d)];
    const int shift = 32 + 8 * d;
    const uint64_t first = (src[0] >> shift) & 0xffu;
    if (c[first] == static_cast<uint32_t>(n)) {
      continue;
    }
    uint32_t sum = 0;
    for (uint32_t& bucket : c) {
      const uint32_t count = bucket;
      bucket = sum;
      sum += count;
    }
    for (int i = 0; i < n; ++i) {
      const uint64_t e = src[i];
      dst[c[(e >> shift) & 0xffu]++] = e;
    }
    std::swap(src, dst);
  }

  // Equal keys: their order is the Shell passes' to decide.
  for (int i = 1; i < n; ++i) {
    if ((src[i] >> 32) == (src[i - 1] >> 32)) {
      shellPasses(a, k, n, keyed);
      scratch.m_lastTied = true;
      return false;
    }
  }
  for (int i = 0; i < n; ++i) {
    a[i] = static_cast<int>(static_cast<uint32_t>(src[i]));
  }
  return true;
}

}  // namespace marlith::math
