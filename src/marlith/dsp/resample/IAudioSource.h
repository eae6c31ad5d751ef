#pragma once

#include <span>

namespace marlith::dsp::resample {

// The mono pull source behind a resampler.
class IAudioSource {
 public:
  virtual ~IAudioSource() = default;

  // Writes exactly count samples to buffer[offset, offset + count) and returns how many of
  // them are real input. A result below count means the input has ended; the places after
  // the real ones are then 0.0.
  virtual int getSamples(std::span<float> buffer, int offset, int count) = 0;
};

}  // namespace marlith::dsp::resample
