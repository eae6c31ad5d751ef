#pragma once

#include <span>

#include "marlith/dsp/resample/BufferedResampler.h"
#include "marlith/math/Fraction.h"

namespace marlith::dsp::resample {

// Linear interpolation at an exact rational position: the phase counts in units of 1/den
// input sample and advances by step units per output, so it never drifts however long the
// stream. Delays by one input sample.
class LinearResampler final : public BufferedResampler {
 public:
  // ratio = output rate / input rate, a positive fraction; one output advances by
  // 1 / ratio = step / den input samples.
  LinearResampler(IAudioSource& source, const marlith::math::Fraction& ratio, int blockSize);

  void reset() override;
  double getLatency() const override { return 1.0; }
  int resample(std::span<float> out) override;

 private:
  int m_den = 1;
  int m_step = 1;
  float m_invDen = 1.0f;
  int m_phase = 0;
};

}  // namespace marlith::dsp::resample
