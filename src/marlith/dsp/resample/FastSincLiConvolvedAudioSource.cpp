#include "marlith/dsp/resample/FastSincLiConvolvedAudioSource.h"

#include <cmath>
#include <numbers>

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

using ploven::common::utils::toInt;

FastSincLiConvolvedAudioSource::FastSincLiConvolvedAudioSource(IAudioSource& source, int n,
                                                               int blockSize, double res, float k,
                                                               double step, float gain)
    : m_window(source, blockSize, ResampleLimits::toSize(2 * static_cast<int64_t>(n) + 1),
               static_cast<int64_t>(blockSize) + n + 1),
      m_kernel(n, res, k),
      m_step(step),
      m_gain(gain),
      m_tableStart((static_cast<float>(-n) * std::numbers::pi_v<float>) * m_kernel.getScale()),
      m_tableStep(m_kernel.getScale() * std::numbers::pi_v<float>),
      m_halfWidth(n) {
  ResampleLimits::checkReach(m_window.length(), step, n);
  reset();
}

void FastSincLiConvolvedAudioSource::reset() {
  m_window.reset();
  m_position = static_cast<double>(m_window.blockSize() + m_halfWidth + 1) - m_step;
}

int FastSincLiConvolvedAudioSource::getSamples(std::span<float> buffer, int offset, int count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + count > buffer.size()) {
    throw ploven::common::utils::OutOfRange();
  }
  const int n = m_halfWidth;
  int last = 0;
  for (int i = 0; i < count; ++i) {
    m_position += m_step;
    int c = toInt(m_position + 0.5);
    float p = static_cast<float>(m_position - c) * m_tableStep + m_tableStart;
    const int shift = m_window.prefetch(c + n);
    c -= shift;
    m_position -= shift;
    const float* x = m_window.data();
    // Latest sample first, through the centre, back to the earliest: the order of the sum is
    // part of the output.
    float sum = 0.0f;
    for (int j = n; j >= 1; --j) {
      sum += m_kernel.getPreScaled(-p) * x[c + j];
      p += m_tableStep;
    }
    sum = m_kernel.getPreScaled(std::fabs(p)) * x[c] + sum;
    for (int m = 1; m <= n; ++m) {
      p += m_tableStep;
      sum += m_kernel.getPreScaled(p) * x[c - m];
    }
    buffer[static_cast<std::size_t>(offset + i)] = sum * m_gain;
    last = c;
  }
  if (m_window.validEnd() > last) {
    return count;
  }
  return m_window.countAfterEnd(count, toInt(m_position + m_step + 0.5), m_step);
}

}  // namespace marlith::dsp::resample
