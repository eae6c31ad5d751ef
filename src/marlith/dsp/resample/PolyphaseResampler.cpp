/*
 * Derives the half width and cutoff for a rational ratio, then leaves the filtering to a
 * convolution engine that is given the exact inverse ratio.
 */
#include "marlith/dsp/resample/PolyphaseResampler.h"

#include <algorithm>

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::dsp::resample {

using marlith::math::Fraction;

PolyphaseResampler::PolyphaseResampler(IAudioSource& source, const Fraction& ratio, int n,
                                       int blockSize, float rolloff)
    : m_halfWidth(n) {
  if (n < 1) {
    throw ploven::common::utils::InvalidArgument();
  }
  const double r = ratio.doubleValue();
  ResampleLimits::stepOf(r);
  m_halfWidth = ResampleLimits::growHalfWidth(n, r);
  float cutoff = std::min(1.0f, static_cast<float>(r));
  const bool unity = ratio.getWhole() == 1 && ratio.getNum() == 0;
  if (!unity && rolloff != 0.0f) {
    // Half width 4 at rolloff 1 gives 1 - 1 / 3 = 2/3, which scales the cutoff directly; at
    // rolloff 0.5 the factor is 0.5 + 1/3, about 0.83.
    const float narrowing =
        (1.0f - 1.0f / (static_cast<float>(m_halfWidth) / 2.0f + 1.0f)) * rolloff;
    cutoff =
        static_cast<float>(static_cast<double>(cutoff) *
                           ((1.0 - static_cast<double>(rolloff)) + static_cast<double>(narrowing)));
  }
  // The cutoff goes in twice, as its reciprocal and as the gain, so both must come from the
  // narrowed value.
  m_convolver = std::make_unique<SincConvolvedAudioSource>(source, ratio.inverse(), m_halfWidth,
                                                           blockSize, 1.0f / cutoff, cutoff);
}

int PolyphaseResampler::resample(std::span<float> out) {
  return m_convolver->getSamples(out, 0, ResampleLimits::lengthOf(out.size()));
}

}  // namespace marlith::dsp::resample
