#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace marlith::math {

// Indirect Shell sort of bin indices by decreasing key. The heap phase engines run it on
// every frame over a permutation they keep from frame to frame, so the order in which it
// exchanges elements (and leaves equal keys alone) is part of the output.
class ShellSort final {
 public:
  ShellSort() = delete;

  // An index with its key beside it, so that the Shell passes compare without an indirect load.
  struct KeyedIndex {
    float key;
    int index;
  };

  // Working memory of the fast path, allocated once for counts up to its capacity.
  class Scratch final {
   public:
    explicit Scratch(int capacity = 0);
    int capacity() const { return static_cast<int>(m_front.size()); }

   private:
    friend class ShellSort;
    std::vector<uint64_t> m_front;
    std::vector<uint64_t> m_back;
    std::vector<KeyedIndex> m_keyed;
    // Whether the last sort found equal keys (or NaN): frames with ties come in runs, and
    // for them the radix passes would only be thrown away.
    bool m_lastTied = false;
  };

  // Permutes idx[0, n) so that key[idx[i]] does not increase; the keys stay where they are.
  // Fails with OutOfRange when n exceeds idx or an index lies outside key, before anything
  // is moved.
  static void sort(std::span<int> idx, std::span<const float> key, int n);

  // The same permutation, found faster. When every key differs from every other (as floats:
  // +0 equals -0) and none is NaN, the decreasing order is unique, so a radix sort finds it;
  // an input already in decreasing order moves nothing in the Shell passes either. Anything
  // else, and counts above the scratch's capacity, take the Shell passes, which then carry
  // each key beside its index; after a sort that met equal keys the next one goes to them
  // straight away. True when the keys were found distinct and free of NaN, so that idx is
  // their one strictly decreasing order (false says nothing).
  static bool sort(std::span<int> idx, std::span<const float> key, int n, Scratch& scratch);

 private:
  static void checkIndices(std::span<const int> idx, std::span<const float> key, int n);
  static void shellPasses(int* a, const float* k, int n);
  // The same passes, moving (key, index) pairs: the same comparisons and moves, so the same
  // permutation for every input, NaN included.
  static void shellPasses(int* a, const float* k, int n, KeyedIndex* keyed);
  // Those passes on keyed[0, n) already filled from a and k, writing the indices back to a.
  static void keyedPasses(int* a, int n, KeyedIndex* keyed);
};

}  // namespace marlith::math
