#include "marlith/math/ShellSort.h"

#include <array>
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

}  // namespace

void ShellSort::sort(std::span<int> idx, std::span<const float> key, int n) {
  if (n < 2) {
    return;
  }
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

  int t = 0;
  while (t < static_cast<int>(kGaps.size()) && kGaps[static_cast<std::size_t>(t)] <= n) {
    ++t;
  }
  int* const a = idx.data();
  const float* const k = key.data();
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

}  // namespace marlith::math
