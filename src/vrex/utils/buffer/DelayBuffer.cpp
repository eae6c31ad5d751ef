/*
 * Swaps samples through a ring of exactly `delay` floats: the slot about to be overwritten holds
 * the sample from `delay` pushes ago.
 */
#include "vrex/utils/buffer/DelayBuffer.h"

#include <cstddef>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::buffer {

DelayBuffer::DelayBuffer(int32_t delay) : m_delay(delay) {
  if (delay < 0) {
    throw ploven::common::utils::InvalidArgument();
  }
  m_ring.assign(static_cast<std::size_t>(delay), 0.0f);
}

float DelayBuffer::push(float sample) {
  // A zero delay has an empty ring, so it must return before the indexing and the modulo by
  // m_delay.
  if (m_delay == 0) {
    return sample;
  }
  float& slot = m_ring[static_cast<std::size_t>(m_ringPos)];
  const float out = slot;
  slot = sample;
  m_ringPos = (m_ringPos + 1) % m_delay;
  return out;
}

void DelayBuffer::pushArray(std::span<float> samples) {
  for (float& sample : samples) {
    sample = push(sample);
  }
}

}  // namespace vrex::utils::buffer
