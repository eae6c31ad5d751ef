#pragma once

#include <span>

#include "marlith/dsp/resample/BufferedResampler.h"
#include "marlith/dsp/resample/ISweepableResampler.h"

namespace marlith::dsp::resample {

// Repeats or drops input samples: every output is the input sample at or just before its
// position. No delay.
class SampleAndHoldResampler final : public BufferedResampler, public ISweepableResampler {
 public:
  // ratio = output rate / input rate, positive and finite; blockSize >= 1 samples per fetch.
  SampleAndHoldResampler(IAudioSource& source, double ratio, int blockSize);

  void reset() override;
  double getLatency() const override { return 0.0; }
  int resample(std::span<float> out) override;

 private:
  double m_step;
  double m_position = 0.0;
};

}  // namespace marlith::dsp::resample
