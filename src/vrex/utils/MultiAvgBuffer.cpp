/*
 * Feeds each value through a chain of running sums, dividing each sum by the length before it
 * enters the next stage. A chain of zero stages can be built, but push and getValue then fail with
 * OutOfRange.
 */
#include "vrex/utils/MultiAvgBuffer.h"

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

MultiAvgBuffer::MultiAvgBuffer(int32_t stageCount, int32_t length) : m_length(length) {
  // A length of at least 1 also keeps the divisions by m_length defined.
  if (length < 1 || stageCount < 0) {
    throw InvalidArgument();
  }
  m_stages.reserve(static_cast<std::size_t>(stageCount));
  for (int32_t i = 0; i < stageCount; ++i) {
    m_stages.emplace_back(length);
  }
}

float MultiAvgBuffer::push(float value) {
  if (m_stages.empty()) {
    throw OutOfRange();
  }
  float x = value;
  for (marlith::dsp::AverageBuffer& stage : m_stages) {
    stage.push(x);
    x = stage.getSum() / static_cast<float>(m_length);
  }
  return x;
}

float MultiAvgBuffer::getValue() const {
  if (m_stages.empty()) {
    throw OutOfRange();
  }
  return m_stages.back().getSum() / static_cast<float>(m_length);
}

// Three stages of length 5 delay by 2 pushes each, 6 in all; even lengths give half pushes.
float MultiAvgBuffer::getLatency() const {
  return ((static_cast<float>(m_length) - 1.0f) / 2.0f) * static_cast<float>(m_stages.size());
}

}  // namespace vrex::utils
