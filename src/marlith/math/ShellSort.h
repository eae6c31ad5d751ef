#pragma once

#include <span>

namespace marlith::math {

// Indirect Shell sort of bin indices by decreasing key. The heap phase engines run it on
// every frame over a permutation they keep from frame to frame, so the order in which it
// exchanges elements (and leaves equal keys alone) is part of the output.
class ShellSort final {
 public:
  ShellSort() = delete;

  // Permutes idx[0, n) so that key[idx[i]] does not increase; the keys stay where they are.
  // Fails with OutOfRange when n exceeds idx or an index lies outside key, before anything
  // is moved.
  static void sort(std::span<int> idx, std::span<const float> key, int n);
};

}  // namespace marlith::math
