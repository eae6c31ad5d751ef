/*
 * Rejects lengths below 1, then zeroes the window so early pushes subtract 0 from the sum.
 */
#include "marlith/dsp/AverageBuffer.h"

#include <cstddef>

#include "ploven/common/utils/Exceptions.h"

namespace marlith::dsp {

AverageBuffer::AverageBuffer(int length) : m_length(length) {
  if (length < 1) {
    throw ploven::common::utils::InvalidArgument();
  }
  m_buffer.assign(static_cast<std::size_t>(length), 0.0f);
}

}  // namespace marlith::dsp
