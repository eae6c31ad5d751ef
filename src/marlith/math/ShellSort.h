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
    // The indices as they came, while the radix order holds positions in them.
    std::vector<int> m_indices;
    // The tied tail's positions before and after a Shell pass, the chain of each and how many
    // of each chain's places are filled from its end.
    std::vector<uint32_t> m_position;
    std::vector<uint32_t> m_nextPosition;
    std::vector<uint32_t> m_chain;
    std::vector<uint32_t> m_chainFill;
    // Runs of equal keys in the radix order, as (first, end) pairs.
    std::vector<int> m_runs;
  };

  // Permutes idx[0, n) so that key[idx[i]] does not increase; the keys stay where they are.
  // Fails with OutOfRange when n exceeds idx or an index lies outside key, before anything
  // is moved.
  static void sort(std::span<int> idx, std::span<const float> key, int n);

  // The same permutation, found faster. Without NaN the Shell passes end in a stable sort
  // (gap 1), so a radix sort finds every key's place and only the order within runs of equal
  // keys (as floats: +0 equals -0) is left to the passes before it; an input already in
  // decreasing order moves nothing in the Shell passes either. Keys with a NaN, and counts
  // below the radix threshold or above the scratch's capacity, take the Shell passes. True
  // when the keys were found distinct and free of NaN, so that idx is their one strictly
  // decreasing order (false says nothing).
  static bool sort(std::span<int> idx, std::span<const float> key, int n, Scratch& scratch);

 private:
  static void checkCount(std::span<const int> idx, int n);
  static void checkIndices(std::span<const int> idx, std::span<const float> key, int n);
  static bool inside(int index, std::span<const float> key) {
    return static_cast<std::size_t>(static_cast<unsigned>(index)) < key.size();
  }
  [[noreturn]] static void throwIndexOutside();
  static void shellPasses(int* a, const float* k, int n);
  // The same passes, moving (key, index) pairs: the same comparisons and moves, so the same
  // permutation for every input, NaN included.
  static void shellPasses(int* a, const float* k, int n, KeyedIndex* keyed);
  // Those passes on keyed[0, n) already filled from a and k, writing the indices back to a.
  static void keyedPasses(int* a, int n, KeyedIndex* keyed);
  // Orders the runCount runs of equal keys in sorted[0, n) (radix order of (rank, position)
  // pairs, the runs in the scratch) as the Shell passes do, rewriting their stretches of a;
  // spare is working memory for n pairs.
  static void orderRuns(int* a, const uint64_t* sorted, uint64_t* spare, int n, int runCount, Scratch& scratch);
};

}  // namespace marlith::math
