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

// The sums of L outputs at once, centred at centre[l] with offsets f[l] from their sample:
// independent sums, so they overlap in the pipeline, each in the scalar order.
template <int L>
void SincConvolvedAudioSource::convolve(const int* centre, const int* f, float* out) const {
  const int n = m_halfWidth;
  const int den = m_den;
  const float* x[L];
  float sum[L];
  for (int l = 0; l < L; ++l) {
    x[l] = m_window.data() + centre[l];
    sum[l] = 0.0f;
  }
  // Latest sample first, through the centre, back to the earliest: the order of the sum is
  // part of the output.
  for (int j = n; j >= 1; --j) {
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
      sum[l] += x[l][j] * m_kernel.getPos(j * den - f[l]);
    }
  }
  for (int l = 0; l < L; ++l) {
    sum[l] = m_kernel.get(f[l]) * x[l][0] + sum[l];
  }
  for (int m = 1; m <= n; ++m) {
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
      sum[l] += x[l][-m] * m_kernel.getPos(m * den + f[l]);
    }
  }
  for (int l = 0; l < L; ++l) {
    out[l] = sum[l] * m_gain;
  }
}

void SincConvolvedAudioSource::convolvePending(const int* centre, const int* f, int pending, float* out) const {
  InputWindow::runPending(pending, [&](auto lanes) { convolve<decltype(lanes)::value>(centre, f, out); });
}

int SincConvolvedAudioSource::getSamples(std::span<float> buffer, int offset, int count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + count > buffer.size()) {
    throw ploven::common::utils::OutOfRange();
  }
  const int n = m_halfWidth;
  const int den = m_den;
  float* const out = buffer.data() + offset;
  // Outputs wait in a batch of up to kLanes until a fetch would move the window under them.
  int centre[kLanes];
  int fraction[kLanes];
  int pending = 0;
  int last = 0;
  for (int i = 0; i < count; ++i) {
    // phase is never negative here, so c is the nearest sample (an exact half rounds down
    // for even den) and f lies within about +-den/2.
    m_phase += m_stepNum;
    int c = (m_phase + m_roundOffset) / den;
    const int f = m_phase - c * den;
    if (c + n >= m_window.length()) {
      convolvePending(centre, fraction, pending, out + (i - pending));
      pending = 0;
      const int shift = m_window.prefetch(c + n);
      c -= shift;
      m_phase -= shift * den;
    }
    centre[pending] = c;
    fraction[pending] = f;
    if (++pending == kLanes) {
      convolve<kLanes>(centre, fraction, out + (i + 1 - kLanes));
      pending = 0;
    }
    last = c;
  }
  convolvePending(centre, fraction, pending, out + (count - pending));
  if (last <= m_window.validEnd()) {
    return count;
  }
  const int nextC = (m_phase + m_stepNum + m_roundOffset) / den;
  return m_window.countAfterEnd(count, nextC, den, m_stepNum);
}

}  // namespace marlith::dsp::resample
