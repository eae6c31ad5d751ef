/*
 * Cuts a stream into blocks of another length by pairing one sample vector per channel with a
 * small position counter shared by the channels. A submit checks the shape and the room left,
 * copies the block in at the write position and only then advances the counter; a retrieve does
 * the same at the read position. Nothing is moved or cleared inside the buffer: a retrieve that
 * reaches the end sends both positions back to 0, and later submits overwrite the old samples.
 */
#include "vrex/utils/buffer/Bufferizer2.h"

#include <algorithm>
#include <cstddef>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::utils::buffer {

using ploven::common::AudioBlock;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::InvalidState;
using ploven::common::utils::OutOfRange;

namespace {

// x & (x - 1) clears the lowest set bit, so it is 0 only for a single bit: 8 & 7 is 0, 6 & 5 is 4.
// Testing x >= 1 first rejects 0 and keeps x - 1 from overflowing.
bool isPowerOfTwo(int32_t x) { return x >= 1 && (x & (x - 1)) == 0; }

}  // namespace

// With prefill, input 2 and output 8, writing starts at 6; the first submit brings it to 8, one
// whole output block.
Bufferizer2::Stepper2::Stepper2(int32_t inputSize, int32_t outputSize, bool prefill)
    : m_inputSize(inputSize),
      m_outputSize(outputSize),
      m_bufferSize(std::max(inputSize, outputSize)),
      m_writePos(prefill && outputSize > inputSize ? outputSize - inputSize : 0) {}

// With input 8 and output 2 this is 4 after a submit, stays 4 through three retrieves and drops to
// 0 at the fourth, so read it once before the retrieve loop.
int32_t Bufferizer2::Stepper2::getNumOutputsAvailable() const {
  return ploven::common::utils::divide(m_writePos, m_outputSize);
}

void Bufferizer2::Stepper2::retrieve() {
  m_readPos += m_outputSize;
  // The smaller power of two divides the larger, so the read position lands exactly on the end.
  if (m_readPos >= m_bufferSize) {
    m_readPos = 0;
    m_writePos = 0;
  }
}

std::string Bufferizer2::Stepper2::toString() const {
  return "[inputSize=" + std::to_string(m_inputSize) + ", outputSize=" + std::to_string(m_outputSize) + "]";
}

Bufferizer2::Bufferizer2(int32_t channels, int32_t inputSize, int32_t outputSize, bool prefill)
    : m_channelCount(channels),
      m_bufferSize(std::max(inputSize, outputSize)),
      m_stepper(inputSize, outputSize, prefill) {
  if (channels < 0 || !isPowerOfTwo(inputSize) || !isPowerOfTwo(outputSize)) {
    throw InvalidArgument();
  }
  m_buffer.assign(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(m_bufferSize)));
}

void Bufferizer2::checkShape(const AudioBlock& block, int32_t frames) const {
  if (block.channels() != m_channelCount || block.frames() != frames) {
    throw InvalidArgument();
  }
}

void Bufferizer2::sumbit(const AudioBlock& block) {
  checkShape(block, m_stepper.getInputSize());
  const int32_t pos = m_stepper.getWritePos();
  // With input 8 and output 2, a second submit before the four retrieves would end at 16 in a
  // buffer of 8.
  if (pos + m_stepper.getInputSize() > m_bufferSize) {
    throw OutOfRange();
  }
  for (int32_t c = 0; c < m_channelCount; ++c) {
    const auto row = block[c];
    std::copy(row.begin(), row.end(), m_buffer[static_cast<std::size_t>(c)].begin() + pos);
  }
  m_stepper.submit();
}

void Bufferizer2::retrieve(const AudioBlock& out) {
  const int32_t size = m_stepper.getOutputSize();
  checkShape(out, size);
  const int32_t pos = m_stepper.getReadPos();
  if (pos + size > m_bufferSize) {
    throw InvalidState();
  }
  for (int32_t c = 0; c < m_channelCount; ++c) {
    const auto& row = m_buffer[static_cast<std::size_t>(c)];
    std::copy(row.begin() + pos, row.begin() + pos + size, out[c].begin());
  }
  m_stepper.retrieve();
}

int32_t Bufferizer2::getLatency() const {
  const int32_t in = m_stepper.getInputSize();
  const int32_t out = m_stepper.getOutputSize();
  return out > in ? out - in : 0;
}

}  // namespace vrex::utils::buffer
