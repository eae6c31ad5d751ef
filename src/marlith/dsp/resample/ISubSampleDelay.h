#pragma once

namespace marlith::dsp::resample {

// A resampler that can shift its input by a fraction of a sample. None is shifted in this
// library, so the delay is always 0.
class ISubSampleDelay {
 public:
  virtual ~ISubSampleDelay() = default;

  // The extra input delay, in input samples.
  virtual double getSubSampleDelay() const = 0;
};

}  // namespace marlith::dsp::resample
