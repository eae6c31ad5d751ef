/*
 * Steps an integer phase for each output, splits it into a window index and a remainder, and
 * interpolates between two neighbouring samples.
 */
#include "marlith/dsp/resample/LinearResampler.h"

#include "marlith/dsp/resample/ResampleLimits.h"

namespace marlith::dsp::resample {

using marlith::math::Fraction;

LinearResampler::LinearResampler(IAudioSource& source, const Fraction& ratio, int blockSize)
    : BufferedResampler(source, blockSize, 1) {
  // Called only for its exception on an unusable ratio; the step itself is kept as an exact
  // fraction.
  ResampleLimits::stepOf(ratio.doubleValue());
  const Fraction s = ratio.inverse();
  const int64_t den = s.getDen();
  const int64_t step = ResampleLimits::numeratorOf(s);
  // A positive floor-normalised inverse has 1 <= den and 1 <= step, both below 2^31 here.
  ResampleLimits::checkReach(m_window.length(), den, step, 1);
  m_den = static_cast<int>(den);
  m_step = static_cast<int>(step);
  m_invDen = 1.0f / static_cast<float>(m_den);
  reset();
}

void LinearResampler::reset() {
  BufferedResampler::reset();
  // One step early, because resample advances before it reads: the first output then falls exactly
  // on index blockSize.
  m_phase = m_window.blockSize() * m_den - m_step;
}

int LinearResampler::resample(std::span<float> out) {
  const int len = ResampleLimits::lengthOf(out.size());
  int last = 0;
  for (int k = 0; k < len; ++k) {
    // phase is never negative here, so the division and remainder floor.
    m_phase += m_step;
    int i = m_phase / m_den;
    const int shift = prefetch(i + 1);
    i -= shift;
    // Taking off whole samples leaves the remainder below unchanged.
    m_phase -= shift * m_den;
    const float a = m_window.get(i);
    const float b = m_window.get(i + 1);
    const int r = m_phase % m_den;
    // Ratio 3/2 gives den 3 and step 2, so successive outputs lie 0, 2/3 and 1 1/3 samples from
    // the first.
    out[static_cast<std::size_t>(k)] = (static_cast<float>(r) * m_invDen) * (b - a) + a;
    last = i;
  }
  if (last <= m_window.validEnd()) {
    return len;
  }
  const int next = (m_phase + m_step) / m_den;
  return m_window.countAfterEnd(len, next, m_den, m_step);
}

}  // namespace marlith::dsp::resample
