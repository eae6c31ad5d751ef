#pragma once

#include <cstdint>
#include <vector>

#include "ploven/common/PlanarView.h"

namespace vrex::pyramid {

// The runs of one full-rate pyramid level that were made ahead of the chunk that takes them,
// oldest first: each run's output block (already delayed into line with the slowest level),
// its valid frames and the input frames it read. A ring of fixed capacity, allocated at
// construction.
class LevelRunQueue final {
 public:
  struct Run {
    ploven::common::AudioBlock block;
    int valid = 0;
    int32_t step = 0;
  };

  LevelRunQueue() = default;
  // capacity runs of `frames` frames per channel.
  LevelRunQueue(int channels, int frames, int capacity);

  bool empty() const { return m_size == 0; }
  bool full() const { return m_size == capacity(); }
  int size() const { return m_size; }
  int capacity() const { return static_cast<int>(m_valid.size()); }
  // Input frames the queued runs have read, summed.
  int32_t queuedSteps() const { return m_queuedSteps; }

  // The block the next run is made into; push() then keeps it.
  ploven::common::AudioBlock nextBlock() const;
  void push(int valid, int32_t step);
  // The oldest run, which leaves the queue; its block stays valid until the next push.
  Run pop();

 private:
  ploven::common::AudioBlock slot(int index) const;

  ploven::common::AudioBuffer m_blocks;
  int m_frames = 0;
  std::vector<int> m_valid;
  std::vector<int32_t> m_steps;
  int m_head = 0;
  int m_size = 0;
  int32_t m_queuedSteps = 0;
};

}  // namespace vrex::pyramid
