#pragma once

#include <memory>
#include <span>

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResampler.h"
#include "marlith/dsp/resample/SincConvolvedAudioSource.h"
#include "marlith/math/Fraction.h"

namespace marlith::dsp::resample {

// Windowed-sinc resampler for a rational ratio, with an exact integer phase and exact taps.
// Delays by its half width n, grown as for FastSincResampler. Unless the ratio is exactly 1,
// the cutoff is narrowed below the lower Nyquist frequency by a factor that approaches 1 as n
// grows ((n/2) / (n/2 + 1) at rolloff 1), so that the short kernels keep aliasing down.
class PolyphaseResampler final : public IResampler {
 public:
  // ratio = output rate / input rate, a positive fraction; n >= 1 taps to either side before
  // growth; rolloff in [0, 1] how much of the narrowing to apply.
  PolyphaseResampler(IAudioSource& source, const marlith::math::Fraction& ratio, int n,
                     int blockSize, float rolloff);

  double getLatency() const override { return static_cast<double>(m_halfWidth); }
  int resample(std::span<float> out) override;

  int getHalfWidth() const { return m_halfWidth; }
  // The cutoff relative to the input Nyquist frequency; also the gain of the kernel.
  float getCutoff() const { return m_convolver->getGain(); }
  const SincLiBuffer& getKernel() const { return m_convolver->getKernel(); }

 private:
  std::unique_ptr<SincConvolvedAudioSource> m_convolver;
  int m_halfWidth;
};

}  // namespace marlith::dsp::resample
