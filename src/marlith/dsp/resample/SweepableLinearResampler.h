#pragma once

#include <span>

#include "marlith/dsp/resample/BufferedResampler.h"
#include "marlith/dsp/resample/ISubSampleDelay.h"
#include "marlith/dsp/resample/ISweepableResampler.h"

namespace marlith::dsp::resample {

// Linear interpolation between neighbouring input samples at a position kept in double.
// Delays by one input sample: its first output is the zero before the first input sample.
class SweepableLinearResampler final : public BufferedResampler,
                                       public ISweepableResampler,
                                       public ISubSampleDelay {
 public:
  // ratio = output rate / input rate, positive and finite; blockSize >= 1 samples per fetch.
  SweepableLinearResampler(IAudioSource& source, double ratio, int blockSize);

  void reset() override;
  double getLatency() const override { return 1.0; }
  double getSubSampleDelay() const override { return 0.0; }
  int resample(std::span<float> out) override;

 private:
  double m_step;
  double m_position = 0.0;
};

}  // namespace marlith::dsp::resample
