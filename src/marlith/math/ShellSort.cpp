#include "marlith/math/ShellSort.h"

#include <algorithm>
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

// The float a rank stands for (+0 for both zeros).
float rankedKey(uint32_t rank) {
  const uint32_t ascending = ~rank;
  return std::bit_cast<float>((ascending & 0x80000000u) != 0u ? (ascending & 0x7fffffffu) : ~ascending);
}

// p % d for one divisor and many p < n. For n below 2^16 by a multiply: with m = 2^32 / d + 1
// the quotient's error is below p / 2^32, which stays under 1 / d while p × d < 2^32.
class ChainOf {
 public:
  ChainOf(uint32_t d, int n) : m_d(d), m_m((uint64_t{1} << 32) / d + 1u), m_fast(n < 65536) {}
  uint32_t operator()(uint32_t p) const {
    return m_fast ? p - m_d * static_cast<uint32_t>((uint64_t{p} * m_m) >> 32) : p % m_d;
  }

 private:
  uint32_t m_d;
  uint64_t m_m;
  bool m_fast;
};

int gapCount(int n) {
  int t = 0;
  while (t < static_cast<int>(kGaps.size()) && kGaps[static_cast<std::size_t>(t)] <= n) {
    ++t;
  }
  return t;
}

}  // namespace

ShellSort::Scratch::Scratch(int capacity) {
  if (capacity < 0) {
    throw ploven::common::utils::InvalidArgument("negative sort capacity");
  }
  m_front.assign(static_cast<std::size_t>(capacity), 0u);
  m_back.assign(static_cast<std::size_t>(capacity), 0u);
  m_keyed.assign(static_cast<std::size_t>(capacity), KeyedIndex{0.0f, 0});
  const auto size = static_cast<std::size_t>(capacity);
  m_indices.assign(size, 0);
  m_position.assign(size, 0u);
  m_nextPosition.assign(size, 0u);
  m_chain.assign(size, 0u);
  m_chainFill.assign(size, 0u);
  m_runs.assign(size, 0);
}

void ShellSort::checkCount(std::span<const int> idx, int n) {
  if (static_cast<std::size_t>(n) > idx.size()) {
    throw ploven::common::utils::OutOfRange("index count exceeds the index array");
  }
}

void ShellSort::throwIndexOutside() { throw ploven::common::utils::OutOfRange("index outside the key array"); }

void ShellSort::checkIndices(std::span<const int> idx, std::span<const float> key, int n) {
  checkCount(idx, n);
  // Validate once so that the inner loops read keys unchecked and a bad index leaves idx as it was.
  for (int i = 0; i < n; ++i) {
    if (!inside(idx[static_cast<std::size_t>(i)], key)) {
      throwIndexOutside();
    }
  }
}

void ShellSort::shellPasses(int* const a, const float* const k, int n) {
  const int t = gapCount(n);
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
  const int t = gapCount(n);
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
  int* const a = idx.data();
  const float* const k = key.data();
  if (n < kRadixMinimum || n > scratch.capacity()) {
    checkIndices(idx, key, n);
    shellPasses(a, k, n);
    return false;
  }
  checkCount(idx, n);

  // One pass: the (rank, position) pairs, the four digit histograms, NaN and order checks.
  // Neighbouring keys share their high digits, so even and odd positions count into separate
  // histograms: one counter's increments would otherwise wait on each other.
  using Histograms = std::array<std::array<uint32_t, kBuckets>, kDigits>;
  std::array<Histograms, 2> split{};
  uint64_t* src = scratch.m_front.data();
  uint64_t* dst = scratch.m_back.data();
  // The indices are checked on this pass, which moves nothing in idx.
  if (!inside(a[0], key)) {
    throwIndexOutside();
  }
  OrderCheck order(k[a[0]]);
  for (int i = 0; i < n; ++i) {
    if (!inside(a[i], key)) [[unlikely]] {
      throwIndexOutside();
    }
    const float f = k[a[i]];
    if (i > 0) {
      order.add(f);
    }
    const uint32_t r = descendingRank(f);
    src[i] = (static_cast<uint64_t>(r) << 32) | static_cast<uint32_t>(i);
    Histograms& h = split[static_cast<std::size_t>(i & 1)];
    ++h[0][r & 0xffu];
    ++h[1][(r >> 8) & 0xffu];
    ++h[2][(r >> 16) & 0xffu];
    ++h[3][r >> 24];
  }
  // A NaN makes the Shell passes' result no sort at all; a non-increasing NaN-free input is
  // left as it is by every Shell pass, ties included (all-zero frames are common).
  if (order.nan) {
    shellPasses(a, k, n, scratch.m_keyed.data());
    return false;
  }
  if (order.descending) {
    return order.strictly;
  }

  // Least significant digit first; a digit that all keys share needs no pass. Each bucket
  // fills from its start with the front half of the input and from its end, backwards, with
  // the back half: the same stable placement, in two independent chains of stores.
  for (int d = 0; d < kDigits; ++d) {
    const auto digit = static_cast<std::size_t>(d);
    const int shift = 32 + 8 * d;
    const uint64_t first = (src[0] >> shift) & 0xffu;
    if (split[0][digit][first] + split[1][digit][first] == static_cast<uint32_t>(n)) {
      continue;
    }
    std::array<uint32_t, kBuckets> front;
    std::array<uint32_t, kBuckets> back;
    uint32_t sum = 0;
    for (std::size_t b = 0; b < front.size(); ++b) {
      front[b] = sum;
      sum += split[0][digit][b] + split[1][digit][b];
      back[b] = sum;
    }
    int i = 0;
    int j = n - 1;
    for (; i < j; ++i, --j) {
      const uint64_t e = src[i];
      const uint64_t f = src[j];
      dst[front[(e >> shift) & 0xffu]++] = e;
      dst[--back[(f >> shift) & 0xffu]] = f;
    }
    if (i == j) {
      dst[front[(src[i] >> shift) & 0xffu]] = src[i];
    }
    std::swap(src, dst);
  }

  // Runs of equal keys, compared as floats: the classes of keys that the Shell passes never
  // exchange.
  int* const runs = scratch.m_runs.data();
  int runCount = 0;
  float previous = rankedKey(static_cast<uint32_t>(src[0] >> 32));
  for (int q = 1; q < n; ++q) {
    const float f = rankedKey(static_cast<uint32_t>(src[q] >> 32));
    if (f == previous) {
      if (runCount == 0 || runs[2 * runCount - 1] != q) {
        runs[2 * runCount] = q - 1;
        ++runCount;
      }
      runs[2 * runCount - 1] = q + 1;
    }
    previous = f;
  }
  int* const indices = scratch.m_indices.data();
  std::copy_n(a, n, indices);
  for (int q = 0; q < n; ++q) {
    a[q] = indices[static_cast<uint32_t>(src[q])];
  }
  if (runCount == 0) {
    return true;
  }
  orderRuns(a, src, dst, n, runCount, scratch);
  return false;
}

// Without NaN a Shell pass with gap h is a stable sort of each gap chain. After it an element
// stands at its chain's last place, less h for each element of its chain placed behind it: the
// smaller keys and the equal keys that stood behind it. So the places of the elements from the
// first run of equal keys down follow, pass by pass, from those elements alone, and only that
// tail is followed up to the last pass (gap 1), a stable sort of everything: each run leaves it
// in the order of its members' places before it.
void ShellSort::orderRuns(int* const a, const uint64_t* const sorted, uint64_t* const spare, int n, int runCount,
                          Scratch& scratch) {
  const int* const runs = scratch.m_runs.data();
  const int* const indices = scratch.m_indices.data();
  const int tail = runs[0];
  uint32_t* position = scratch.m_position.data();
  uint32_t* next = scratch.m_nextPosition.data();
  uint32_t* const chain = scratch.m_chain.data();
  uint32_t* const fill = scratch.m_chainFill.data();
  for (int q = tail; q < n; ++q) {
    position[q] = static_cast<uint32_t>(sorted[q]);
  }
  // A run's members by place, low to high, as (place, radix slot) in spare[0, end - first).
  const auto byPlace = [&](int first, int end) {
    const int count = end - first;
    for (int i = 0; i < count; ++i) {
      spare[i] = (static_cast<uint64_t>(position[first + i]) << 32) | static_cast<uint32_t>(first + i);
    }
    std::sort(spare, spare + count);
    return count;
  };
  const auto last = static_cast<uint32_t>(n - 1);
  for (int g = gapCount(n) - 1; g >= 1; --g) {
    const auto h = static_cast<uint32_t>(kGaps[static_cast<std::size_t>(g)]);
    const ChainOf chainOf(h, n);
    const uint32_t lastChain = last % h;
    // Each chain fills from its last place up, its elements taken from the back of the order.
    const auto place = [&](uint32_t q) {
      const uint32_t c = chainOf(position[q]);
      const uint32_t chainEnd = last - (c <= lastChain ? lastChain - c : lastChain + h - c);
      next[q] = chainEnd - h * fill[c]++;
      chain[q] = c;
    };
    int q = n - 1;
    for (int r = runCount - 1; r >= 0; --r) {
      const int first = runs[2 * r];
      const int end = runs[2 * r + 1];
      for (; q >= end; --q) {
        place(static_cast<uint32_t>(q));
      }
      for (int i = byPlace(first, end) - 1; i >= 0; --i) {
        place(static_cast<uint32_t>(spare[i]));
      }
      q = first - 1;
    }
    for (int e = tail; e < n; ++e) {
      fill[chain[e]] = 0u;
    }
    std::swap(position, next);
  }
  for (int r = 0; r < runCount; ++r) {
    const int first = runs[2 * r];
    const int count = byPlace(first, runs[2 * r + 1]);
    for (int i = 0; i < count; ++i) {
      a[first + i] = indices[static_cast<uint32_t>(sorted[static_cast<uint32_t>(spare[i])])];
    }
  }
}

}  // namespace marlith::math
