/*
 * Turns a ratio into the step, half width and cutoff of a convolution engine, then passes each
 * request for output on to that engine.
 */
#include "marlith/dsp/resample/FastSincResampler.h"

#include <algorithm>

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::dsp::resample {

FastSincResampler::FastSincResampler(IAudioSource& source, int n, int blockSize,
                                     double /*sampleRate*/, double ratio, double res)
    : m_ratio(ratio), m_halfWidth(n) {
  if (n < 1) {
    throw ploven::common::utils::InvalidArgument();
  }
  const double step = ResampleLimits::stepOf(ratio);
  // Relies on stepOf having refused a zero or non-finite ratio, since it divides by it; n = 4 at
  // ratio 0.5 grows to 6.
  m_halfWidth = ResampleLimits::growHalfWidth(n, ratio);
  // Ratio 0.5 gives k = 2 and gain 0.5, while any ratio from 1 up leaves both at 1.
  const double cutoff = std::min(1.0, ratio);
  m_convolver = std::make_unique<FastSincLiConvolvedAudioSource>(
      source, m_halfWidth, blockSize, res, 1.0f / static_cast<float>(cutoff), step,
      static_cast<float>(cutoff));
}

double FastSincResampler::getLatency() const {
  return static_cast<double>(m_halfWidth) + m_subSampleDelay / m_ratio;
}

int FastSincResampler::resample(std::span<float> out) {
  return m_convolver->getSamples(out, 0, ResampleLimits::lengthOf(out.size()));
}

}  // namespace marlith::dsp::resample
