/*
 * Keeps the newest samples of one channel in a circular array and unrolls them, windowed, into a
 * linear frame. Writing advances the position, while reading leaves the ring as it was.
 */
#include "vrex/stft/StftBuffer.h"

#include <algorithm>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::stft {

StftBuffer::StftBuffer(int resolution) {
  if (resolution < 0) {
    throw ploven::common::utils::InvalidArgument(std::to_string(resolution));
  }
  m_samples.assign(static_cast<std::size_t>(resolution), 0.0f);
}

void StftBuffer::write(std::span<const float> input) {
  const std::size_t length = m_samples.size();
  if (input.size() > length) {
    throw ploven::common::utils::OutOfRange("more samples than the ring holds");
  }
  // A ring of length zero accepts only empty input, and returning here keeps the modulo below from
  // dividing by zero.
  if (input.empty()) {
    return;
  }
  const std::size_t pos = static_cast<std::size_t>(m_writePos);
  // What fits before the end goes first and the rest wraps: 5 samples at position 6 of 8 fill 6
  // and 7, then 0 to 2, leaving the position at 3.
  const std::size_t first = std::min(input.size(), length - pos);
  std::copy_n(input.begin(), first, m_samples.begin() + static_cast<std::ptrdiff_t>(pos));
  std::copy(input.begin() + static_cast<std::ptrdiff_t>(first), input.end(), m_samples.begin());
  m_writePos = static_cast<int>((pos + input.size()) % length);
}

void StftBuffer::fillWindowedFrame(std::span<const float> window, std::span<float> frame) const {
  const std::size_t length = m_samples.size();
  if (window.size() < length || frame.size() < length) {
    throw ploven::common::utils::OutOfRange("window or frame shorter than the ring");
  }
  // Oldest first: from writePos to the end, then from the start up to writePos.
  const std::size_t pos = static_cast<std::size_t>(m_writePos);
  const std::size_t tail = length - pos;
  for (std::size_t i = 0; i < tail; ++i) {
    frame[i] = window[i] * m_samples[pos + i];
  }
  for (std::size_t i = tail; i < length; ++i) {
    frame[i] = window[i] * m_samples[i - tail];
  }
}

}  // namespace vrex::stft
