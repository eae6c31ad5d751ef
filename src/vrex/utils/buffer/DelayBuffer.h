#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vrex::utils::buffer {

// Delays a sample stream by a fixed number of samples (zeros at first).
class DelayBuffer final {
 public:
  // delay must be >= 0.
  explicit DelayBuffer(int32_t delay);

  // The sample pushed `delay` calls earlier; with delay 0 the sample itself. Inline, and the
  // ring position wraps by a compare: a remainder by the delay costs a division per sample.
  float push(float sample) {
    if (m_delay == 0) {
      return sample;
    }
    float& slot = m_ring[static_cast<std::size_t>(m_ringPos)];
    const float out = slot;
    slot = sample;
    if (++m_ringPos == m_delay) {
      m_ringPos = 0;
    }
    return out;
  }
  // Delays the samples in place, as the continuation of the same stream.
  void pushArray(std::span<float> samples);

 private:
  int32_t m_delay;
  std::vector<float> m_ring;
  int32_t m_ringPos = 0;
};

}  // namespace vrex::utils::buffer
