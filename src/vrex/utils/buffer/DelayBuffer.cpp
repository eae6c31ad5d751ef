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

void DelayBuffer::pushArray(std::span<float> samples) {
  for (float& sample : samples) {
    sample = push(sample);
  }
}

}  // namespace vrex::utils::buffer
