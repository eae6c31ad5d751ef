/*
 * Keeps all runs in one buffer cut into equal slots, with valid counts and steps in parallel
 * arrays under the same index. The caller fills the block from nextBlock, then push records that
 * same slot, since only push moves the write position.
 */
#include "vrex/pyramid/LevelRunQueue.h"

#include "ploven/common/utils/Exceptions.h"

namespace vrex::pyramid {

using ploven::common::AudioBlock;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::InvalidState;

LevelRunQueue::LevelRunQueue(int channels, int frames, int capacity) : m_frames(frames) {
  if (channels < 0 || frames < 0 || capacity < 0) {
    throw InvalidArgument("run queue of " + std::to_string(capacity) + " runs");
  }
  m_blocks.resize(channels, frames * capacity);
  m_valid.assign(static_cast<std::size_t>(capacity), 0);
  m_steps.assign(static_cast<std::size_t>(capacity), 0);
}

AudioBlock LevelRunQueue::slot(int index) const { return m_blocks.view().slice(index * m_frames, m_frames); }

AudioBlock LevelRunQueue::nextBlock() const {
  if (full()) {
    throw InvalidState("run queue full");
  }
  // With capacity 3, head 2 and size 2 this is slot 1. A queue of capacity 0 counts as full, so
  // the check above also prevents a modulo by zero.
  return slot((m_head + m_size) % capacity());
}

void LevelRunQueue::push(int valid, int32_t step) {
  if (full()) {
    throw InvalidState("run queue full");
  }
  const auto at = static_cast<std::size_t>((m_head + m_size) % capacity());
  m_valid[at] = valid;
  m_steps[at] = step;
  ++m_size;
  m_queuedSteps += step;
}

LevelRunQueue::Run LevelRunQueue::pop() {
  if (empty()) {
    throw InvalidState("run queue empty");
  }
  const auto at = static_cast<std::size_t>(m_head);
  Run run{slot(m_head), m_valid[at], m_steps[at]};
  m_head = (m_head + 1) % capacity();
  --m_size;
  // The sum now covers only the runs still queued, which PyramidEngine reports to the fork after
  // each pop.
  m_queuedSteps -= run.step;
  return run;
}

}  // namespace vrex::pyramid
