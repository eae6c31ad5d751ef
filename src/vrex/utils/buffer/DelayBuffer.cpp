#include "vrex/utils/buffer/DelayBuffer.h"

#include <algorithm>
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
  if (m_delay == 0) {
    return;
  }
  // Pushing a run of samples that does not pass the ring's end exchanges it with the ring's
  // run at the position: each sample takes the one pushed `delay` earlier and leaves itself.
  float* const ring = m_ring.data();
  std::size_t i = 0;
  while (i < samples.size()) {
    const std::size_t run =
        std::min(samples.size() - i, static_cast<std::size_t>(m_delay - m_ringPos));
    std::swap_ranges(samples.begin() + static_cast<std::ptrdiff_t>(i),
                     samples.begin() + static_cast<std::ptrdiff_t>(i + run), ring + m_ringPos);
    i += run;
    m_ringPos += static_cast<int32_t>(run);
    if (m_ringPos == m_delay) {
      m_ringPos = 0;
    }
  }
}

}  // namespace vrex::utils::buffer
