#pragma once

#include <memory>
#include <span>

#include "marlith/dsp/resample/FastSincLiConvolvedAudioSource.h"
#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResampler.h"
#include "marlith/dsp/resample/ISubSampleDelay.h"

namespace marlith::dsp::resample {

// Windowed-sinc resampler for any ratio given as a double. Delays by its half width n, which
// grows until the kernel spans at least three input samples to either side when it is
// stretched for a falling rate (n · ratio >= 3).
class FastSincResampler final : public IResampler, public ISubSampleDelay {
 public:
  // n >= 1 taps to either side before growth, blockSize input samples per fetch, res table
  // points per input sample. sampleRate is not used.
  FastSincResampler(IAudioSource& source, int n, int blockSize, double sampleRate, double ratio,
                    double res);

  double getLatency() const override;
  double getSubSampleDelay() const override { return m_subSampleDelay; }
  int resample(std::span<float> out) override;

  int getHalfWidth() const { return m_halfWidth; }
  const SincLiBuffer& getKernel() const { return m_convolver->getKernel(); }

 private:
  std::unique_ptr<FastSincLiConvolvedAudioSource> m_convolver;
  double m_ratio;
  double m_subSampleDelay = 0.0;
  int m_halfWidth;
};

}  // namespace marlith::dsp::resample
