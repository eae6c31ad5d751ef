/*
 * Keeps delay + 1 blocks in a ring, one more than the delay, so that the incoming block can be
 * stored before the oldest one is copied out over it.
 */
#include "vrex/utils/buffer/DelayArrayBuffer.h"

#include <algorithm>
#include <cstddef>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::buffer {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

DelayArrayBuffer::DelayArrayBuffer(int32_t delay, int32_t length) : m_slotCount(delay + 1), m_length(length) {
  if (delay < 0 || length < 0 || m_slotCount < 1) {
    throw InvalidArgument();
  }
  m_slots.assign(static_cast<std::size_t>(m_slotCount), std::vector<float>(static_cast<std::size_t>(length)));
}

void DelayArrayBuffer::delay(std::span<float> block) {
  if (block.size() < static_cast<std::size_t>(m_length)) {
    throw OutOfRange();
  }
  const auto frames = block.first(static_cast<std::size_t>(m_length));
  // Storing must come first, because the same span receives the result. With delay 2 the third
  // call fills slot 2, wraps to slot 0 and returns the first block; with delay 0 the single slot
  // is written and read straight back.
  std::copy(frames.begin(), frames.end(), m_slots[static_cast<std::size_t>(m_slotPos)].begin());
  m_slotPos = (m_slotPos + 1) % m_slotCount;
  const auto& oldest = m_slots[static_cast<std::size_t>(m_slotPos)];
  std::copy(oldest.begin(), oldest.end(), frames.begin());
}

}  // namespace vrex::utils::buffer
