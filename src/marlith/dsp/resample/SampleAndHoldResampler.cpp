/*
 * Steps a double position through the input window, one fixed step per output, and copies the
 * sample at its whole part. A prefetch may move the window, so index and position are both moved
 * back by the returned shift.
 */
#include "marlith/dsp/resample/SampleAndHoldResampler.h"

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

using ploven::common::utils::toInt;

SampleAndHoldResampler::SampleAndHoldResampler(IAudioSource& source, double ratio, int blockSize)
    : BufferedResampler(source, blockSize, 0), m_step(ResampleLimits::stepOf(ratio)) {
  ResampleLimits::checkReach(m_window.length(), m_step, 0);
  reset();
}

void SampleAndHoldResampler::reset() {
  BufferedResampler::reset();
  // The loop steps before it reads, so the first output reads at blockSize.
  m_position = static_cast<double>(m_window.blockSize()) - m_step;
}

int SampleAndHoldResampler::resample(std::span<float> out) {
  const int len = ResampleLimits::lengthOf(out.size());
  int last = 0;
  for (int k = 0; k < len; ++k) {
    m_position += m_step;
    int i = toInt(m_position);
    const int shift = prefetch(i);
    i -= shift;
    m_position -= shift;
    out[static_cast<std::size_t>(k)] = m_window.get(i);
    last = i;
  }
  return countFor(len, last, m_position, m_step);
}

}  // namespace marlith::dsp::resample
