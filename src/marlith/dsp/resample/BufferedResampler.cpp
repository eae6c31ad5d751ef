/*
 * Delegates buffering to the input window and cuts a call's output count once its last read passes
 * validEnd.
 */
#include "marlith/dsp/resample/BufferedResampler.h"

#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

BufferedResampler::BufferedResampler(IAudioSource& source, int blockSize, int history)
    : m_window(source, blockSize, history, blockSize) {}

void BufferedResampler::reset() { m_window.reset(); }

int BufferedResampler::countFor(int len, int last, double position, double step) const {
  if (last <= m_window.validEnd()) {
    return len;
  }
  // Adding step moves from the last output to the next: position 9.5 with step 0.75 gives index
  // 10.
  return m_window.countAfterEnd(len, ploven::common::utils::toInt(position + step), step);
}

}  // namespace marlith::dsp::resample
