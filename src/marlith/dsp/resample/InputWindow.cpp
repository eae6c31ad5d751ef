/*
 * Holds one block of input plus the history before it, pulls further blocks from the source, and
 * tracks where real input ends so that owners can count their valid outputs.
 */
#include "marlith/dsp/resample/InputWindow.h"

#include <algorithm>

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

InputWindow::InputWindow(IAudioSource& source, int blockSize, int history, int64_t initialValidEnd)
    : m_source(source),
      m_length(ResampleLimits::toSize(static_cast<int64_t>(blockSize) + history)),
      m_blockSize(blockSize),
      m_history(history),
      m_initialValidEnd(initialValidEnd),
      m_validEnd(initialValidEnd) {
  ResampleLimits::checkBlockSize(blockSize);
  m_buffer.assign(static_cast<std::size_t>(m_length), 0.0f);
}

void InputWindow::reset() {
  std::fill(m_buffer.begin(), m_buffer.end(), 0.0f);
  m_validEnd = m_initialValidEnd;
}

void InputWindow::fetchNextBuffer() {
  if (m_history >= 1) {
    // Must run before the fetch, which overwrites everything from m_history on. Copying forward to
    // lower positions stays correct when the history is longer than a block and the ranges
    // overlap.
    std::copy(m_buffer.end() - m_history, m_buffer.end(), m_buffer.begin());
  }
  const int got = m_source.getSamples(m_buffer, m_history, m_blockSize);
  m_validEnd = m_validEnd + got - m_blockSize;
}

int InputWindow::countAfterEnd(int len, int64_t next, double step) const {
  const double count =
      static_cast<double>(len) - static_cast<double>(next - m_validEnd) / step + 0.5;
  return std::max(0, ploven::common::utils::toInt(count));
}

int InputWindow::countAfterEnd(int len, int64_t next, int den, int stepNum) const {
  // With len 10, next 12, validEnd 8, den 2 and stepNum 3 this is 10 - (8 + 1) / 3 = 7.
  const int64_t count = len - ((next - m_validEnd) * den + stepNum / 2) / stepNum;
  return static_cast<int>(std::max<int64_t>(0, count));
}

}  // namespace marlith::dsp::resample
