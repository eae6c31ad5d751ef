#pragma once

#include <span>

namespace marlith::dsp::resample {

// Converts one channel to another rate by a fixed ratio (output rate / input rate), pulling
// its input on demand.
class IResampler {
 public:
  virtual ~IResampler() = default;

  // The delay the resampler adds, in samples of its input rate.
  virtual double getLatency() const = 0;
  // Writes every element of out and returns how many of them still come from real input:
  // out.size() while input lasts, fewer once it has ended, never below 0.
  virtual int resample(std::span<float> out) = 0;
};

}  // namespace marlith::dsp::resample
