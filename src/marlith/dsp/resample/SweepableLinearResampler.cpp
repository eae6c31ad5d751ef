#include "marlith/dsp/resample/SweepableLinearResampler.h"

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

using ploven::common::utils::toInt;

SweepableLinearResampler::SweepableLinearResampler(IAudioSource& source, double ratio,
                                                   int blockSize)
    : BufferedResampler(source, blockSize, 1), m_step(ResampleLimits::stepOf(ratio)) {
  ResampleLimits::checkReach(m_window.length(), m_step, 1);
  reset();
}

void SweepableLinearResampler::reset() {
  BufferedResampler::reset();
  m_position = static_cast<double>(m_window.blockSize()) - m_step;
}

int SweepableLinearResampler::resample(std::span<float> out) {
  const int len = ResampleLimits::lengthOf(out.size());
  int last = 0;
  for (int k = 0; k < len; ++k) {
    m_position += m_step;
    int i = toInt(m_position);
    const int shift = prefetch(i + 1);
    i -= shift;
    m_position -= shift;
    const float a = m_window.get(i);
    const float b = m_window.get(i + 1);
    // The fraction of the position, which is exactly fmod(position, 1.0): the position is
    // never negative and i is its whole part, so the subtraction is exact (and much cheaper).
    const auto f = static_cast<float>(m_position - static_cast<double>(i));
    out[static_cast<std::size_t>(k)] = f * (b - a) + a;
    last = i;
  }
  return countFor(len, last, m_position, m_step);
}

}  // namespace marlith::dsp::resample
