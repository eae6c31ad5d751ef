#pragma once

#include <cstddef>
#include <vector>

#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

// A float table read at fractional indices by linear interpolation.
class LinearInterpolatedBuffer {
 public:
  explicit LinearInterpolatedBuffer(int size);

  // The value at fractional index x, 0 <= x < getSize() - 1:
  // (x - j) · (data[j + 1] - data[j]) + data[j] for j = (int) x, in float.
  float get(float x) const {
    const int j = ploven::common::utils::toInt(x);
    const float lo = m_data[static_cast<std::size_t>(j)];
    const float hi = m_data[static_cast<std::size_t>(j) + 1];
    return (x - static_cast<float>(j)) * (hi - lo) + lo;
  }
  float get(int i) const { return m_data[static_cast<std::size_t>(i)]; }
  void set(int i, float v) { m_data[static_cast<std::size_t>(i)] = v; }
  int getSize() const { return static_cast<int>(m_data.size()); }
  const float* data() const { return m_data.data(); }

 protected:
  std::vector<float> m_data;
};

}  // namespace marlith::dsp::resample
