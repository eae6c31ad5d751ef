#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ploven/common/PlanarView.h"

namespace vrex::utils::buffer {

// Re-blocks a multi-channel stream from blocks of one power-of-two length to blocks of
// another. Not a ring: both positions run up to the end of a buffer of the larger length and
// return to 0 together, provided the caller submits a block, asks how many output blocks are
// available and retrieves exactly that many.
class Bufferizer2 final {
 public:
  // Input and output positions of a Bufferizer2; alone it counts blocks the same way.
  class Stepper2 final {
   public:
    // With prefill and a larger output, the first output block starts with
    // outputSize - inputSize samples of silence, so the first submit already completes one.
    Stepper2(int32_t inputSize, int32_t outputSize, bool prefill);

    void submit() { m_writePos += m_inputSize; }
    // Whole output blocks written since the positions were last reset; retrieved blocks
    // are not subtracted.
    int32_t getNumOutputsAvailable() const;
    void retrieve();

    int32_t getInputSize() const { return m_inputSize; }
    int32_t getOutputSize() const { return m_outputSize; }
    int32_t getBufferSize() const { return m_bufferSize; }
    int32_t getWritePos() const { return m_writePos; }
    int32_t getReadPos() const { return m_readPos; }

    std::string toString() const;

   private:
    int32_t m_inputSize;
    int32_t m_outputSize;
    int32_t m_bufferSize;
    int32_t m_writePos;
    int32_t m_readPos = 0;
  };

  // Both sizes must be powers of two >= 1 (invalid-argument error otherwise).
  Bufferizer2(int32_t channels, int32_t inputSize, int32_t outputSize, bool prefill);

  // Appends a channels x inputSize block. A block that would pass the end of the buffer is
  // an out-of-range error, raised before anything is copied.
  void sumbit(const ploven::common::AudioBlock& block);
  int32_t getNumOutputsAvailable() const { return m_stepper.getNumOutputsAvailable(); }
  // Copies the next channels x outputSize block into out.
  void retrieve(const ploven::common::AudioBlock& out);
  // Samples of delay the prefill stands for: outputSize - inputSize when the output is larger.
  int32_t getLatency() const;

  const Stepper2& getStepper() const { return m_stepper; }
  std::string toString() const { return "Bufferizer2 " + m_stepper.toString(); }

 private:
  void checkShape(const ploven::common::AudioBlock& block, int32_t frames) const;

  int32_t m_channelCount;
  int32_t m_bufferSize;
  std::vector<std::vector<float>> m_buffer;
  Stepper2 m_stepper;
};

}  // namespace vrex::utils::buffer
