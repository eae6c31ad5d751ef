#pragma once

#include <cstddef>
#include <vector>

#include "marlith/dsp/IMovingFilter.h"

namespace marlith::dsp {

// Moving average over the last `length` values, kept as a running float sum. The sum is
// updated incrementally and never re-summed, so its rounding persists; the average ramps up
// from 0 over the first `length` pushes.
class AverageBuffer final : public IMovingFilter {
 public:
  // length must be at least 1.
  explicit AverageBuffer(int length);

  // Inline: the band averages push once per bin and frame.
  void push(float x) override {
    float& slot = m_buffer[static_cast<std::size_t>(m_pos)];
    m_sum = (m_sum - slot) + x;
    slot = x;
    if (++m_pos == m_length) {
      m_pos = 0;
    }
  }

  float getSum() const { return m_sum; }
  int getLength() const { return m_length; }
  float getAverage() const { return m_sum / static_cast<float>(m_length); }

 private:
  std::vector<float> m_buffer;
  float m_sum = 0.0f;
  int m_length;
  int m_pos = 0;
};

}  // namespace marlith::dsp
