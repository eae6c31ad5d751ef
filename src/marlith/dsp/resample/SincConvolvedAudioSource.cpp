#include "marlith/dsp/resample/SincConvolvedAudioSource.h"

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::dsp::resample {

using marlith::math::Fraction;

int SincConvolvedAudioSource::denominatorOf(const Fraction& step) {
  const int64_t den = step.getDen();
  if (den < 1) {
    throw ploven::common::utils::InvalidArgument("step must be positive");
  }
  return ResampleLimits::toSize(den);
}

int SincConvolvedAudioSource::numeratorOf(const Fraction& step) {
  const int64_t num = ResampleLimits::numeratorOf(step);
  if (num < 1) {
    throw ploven::common::utils::InvalidArgument("step must be positive");
  }
  return ResampleLimits::toSize(num);
}

SincConvolvedAudioSource::SincConvolvedAudioSource(IAudioSource& source, const Fraction& step,
                                                   int n, int blockSize, float k, float gain)
    : m_den(denominatorOf(step)),
      m_stepNum(numeratorOf(step)),
      m_roundOffset((m_den - 1) / 2),
      m_halfWidth(n),
      m_window(source, blockSize, ResampleLimits::toSize(2 * static_cast<int64_t>(n) + 1),
               static_cast<int64_t>(blockSize) + n + 1),
      m_kernel(n, static_cast<double>(m_den), k),
      m_gain(gain) {
  ResampleLimits::checkReach(m_window.length(), m_den, m_stepNum, n);
  reset();
}

void SincConvolvedAudioSource::reset() {
  m_window.reset();
  m_phase = m_den * (m_window.blockSize() + m_halfWidth + 1) - m_stepNum;
}

int SincConvolvedAudioSource::getSamples(std::span<float> buffer, int offset, int count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + count > buffer.size()) {
    throw ploven::common::utils::OutOfRange();
  }
  const int n = m_halfWidth;
  const int den = m_den;
  int last = 0;
  for (int i = 0; i < count; ++i) {
    // phase is never negative here, so c is the nearest sample (an exact half rounds down
    // for even den) and f lies within about +-den/2.
    m_phase += m_stepNum;
    int c = (m_phase + m_roundOffset) / den;
    const int f = m_phase - c * den;
    const int shift = m_window.prefetch(c + n);
    c -= shift;
    m_phase -= shift * den;
    const float* x = m_window.data();
    // Latest sample first, through the centre, back to the earliest: the order of the sum is
    // part of the output.
    float sum = 0.0f;
    for (int j = n; j >= 1; --j) {
      sum += x[c + j] * m_kernel.getPos(j * den - f);
    }
    sum = m_kernel.get(f) * x[c] + sum;
    for (int m = 1; m <= n; ++m) {
      sum += x[c - m] * m_kernel.getPos(m * den + f);
    }
    buffer[static_cast<std::size_t>(offset + i)] = sum * m_gain;
    last = c;
  }
  if (last <= m_window.validEnd()) {
    return count;
  }
  const int nextC = (m_phase + m_stepNum + m_roundOffset) / den;
  return m_window.countAfterEnd(count, nextC, den, m_stepNum);
}

}  // namespace marlith::dsp::resample
