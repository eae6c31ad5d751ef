#include "marlith/dsp/resample/FastSincLiConvolvedAudioSource.h"

#include <cmath>
#include <cstdint>
#include <numbers>

#include "marlith/dsp/resample/ResampleLimits.h"
#include "marlith/math/FloatToIntLanes.h"
#include "marlith/math/Lanes.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

using ploven::common::utils::toInt;
using marlith::math::toInt4;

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
  const int size = m_kernel.getSize();
  m_kernelPairs.resize(2 * static_cast<std::size_t>(size - 1));
  for (int j = 0; j + 1 < size; ++j) {
    m_kernelPairs[2 * static_cast<std::size_t>(j)] = m_kernel.getPos(j);
    m_kernelPairs[2 * static_cast<std::size_t>(j) + 1] = m_kernel.getPos(j + 1) - m_kernel.getPos(j);
  }
  reset();
}

void FastSincLiConvolvedAudioSource::reset() {
  m_window.reset();
  m_position = static_cast<double>(m_window.blockSize() + m_halfWidth + 1) - m_step;
}

// The windowed-sinc sums of L outputs at once, centred at centre[l] with table positions
// start[l]: independent sums, so they overlap in the pipeline, each in the scalar order.
template <int L>
void FastSincLiConvolvedAudioSource::convolve(const int* centre, const float* start, float* out) const {
  const int n = m_halfWidth;
  const float* x[L];
  float p[L];
  float sum[L];
  for (int l = 0; l < L; ++l) {
    x[l] = m_window.data() + centre[l];
    p[l] = start[l];
    sum[l] = 0.0f;
  }
  // Latest sample first, through the centre, back to the earliest: the order of the sum is
  // part of the output.
  for (int j = n; j >= 1; --j) {
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
      sum[l] += m_kernel.getPreScaled(-p[l]) * x[l][j];
      p[l] += m_tableStep;
    }
  }
  for (int l = 0; l < L; ++l) {
    sum[l] = m_kernel.getPreScaled(std::fabs(p[l])) * x[l][0] + sum[l];
  }
  for (int m = 1; m <= n; ++m) {
#pragma GCC unroll 4
    for (int l = 0; l < L; ++l) {
      p[l] += m_tableStep;
      sum[l] += m_kernel.getPreScaled(p[l]) * x[l][-m];
    }
  }
  for (int l = 0; l < L; ++l) {
    out[l] = sum[l] * m_gain;
  }
}

// Four outputs in the lanes of SSE2 vectors, each lane taking the steps of the loops above
// in their order: −p and |p| by the sign bit, the table index by toInt4, the interpolation
// and the products and sums one rounding each. Each lane reads its entry and the difference
// to the next as one pair.
template <>
void FastSincLiConvolvedAudioSource::convolve<4>(const int* centre, const float* start, float* out) const {
  const int n = m_halfWidth;
  const float* const pairs = m_kernelPairs.data();
  const float* const w = m_window.data();
  const int c0 = centre[0];
  const int c1 = centre[1];
  const int c2 = centre[2];
  const int c3 = centre[3];
  const __m128 step = _mm_set1_ps(m_tableStep);
  const __m128 sign = _mm_set1_ps(-0.0f);
  // The interpolated kernel at table positions pos, times the samples at offset from the centres.
  auto tap = [&](__m128 pos, int offset) {
    const __m128i j = toInt4(pos);
    alignas(16) int32_t at[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(at), j);
    auto pairAt = [pairs](int32_t i) {
      return reinterpret_cast<const __m64*>(pairs + 2 * static_cast<std::ptrdiff_t>(i));
    };
    // (lo0, d0, lo1, d1) and (lo2, d2, lo3, d3), then the entries and the differences apart.
    const __m128 first = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pairAt(at[0])), pairAt(at[1]));
    const __m128 second = _mm_loadh_pi(_mm_loadl_pi(_mm_setzero_ps(), pairAt(at[2])), pairAt(at[3]));
    const __m128 lo = _mm_shuffle_ps(first, second, _MM_SHUFFLE(2, 0, 2, 0));
    const __m128 diff = _mm_shuffle_ps(first, second, _MM_SHUFFLE(3, 1, 3, 1));
    const __m128 value = _mm_add_ps(_mm_mul_ps(_mm_sub_ps(pos, _mm_cvtepi32_ps(j)), diff), lo);
    const __m128 x = _mm_setr_ps(w[c0 + offset], w[c1 + offset], w[c2 + offset], w[c3 + offset]);
    return _mm_mul_ps(value, x);
  };
  __m128 p = _mm_loadu_ps(start);
  __m128 sum = _mm_setzero_ps();
  for (int j = n; j >= 1; --j) {
    sum = _mm_add_ps(sum, tap(_mm_xor_ps(p, sign), j));
    p = _mm_add_ps(p, step);
  }
  sum = _mm_add_ps(tap(_mm_andnot_ps(sign, p), 0), sum);
  for (int m = 1; m <= n; ++m) {
    p = _mm_add_ps(p, step);
    sum = _mm_add_ps(sum, tap(p, -m));
  }
  _mm_storeu_ps(out, _mm_mul_ps(sum, _mm_set1_ps(m_gain)));
}

int FastSincLiConvolvedAudioSource::getSamples(std::span<float> buffer, int offset, int count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + count > buffer.size()) {
    throw ploven::common::utils::OutOfRange();
  }
  const int n = m_halfWidth;
  float* const out = buffer.data() + offset;
  // Outputs wait in a batch of up to kLanes until a fetch would move the window under them.
  int centre[kLanes];
  float start[kLanes];
  int pending = 0;
  int last = 0;
  for (int i = 0; i < count; ++i) {
    m_position += m_step;
    int c = toInt(m_position + 0.5);
    const float p = static_cast<float>(m_position - c) * m_tableStep + m_tableStart;
    if (c + n >= m_window.length()) {
      convolvePending(centre, start, pending, out + (i - pending));
      pending = 0;
      const int shift = m_window.prefetch(c + n);
      c -= shift;
      m_position -= shift;
    }
    centre[pending] = c;
    start[pending] = p;
    if (++pending == kLanes) {
      convolve<kLanes>(centre, start, out + (i + 1 - kLanes));
      pending = 0;
    }
    last = c;
  }
  convolvePending(centre, start, pending, out + (count - pending));
  if (m_window.validEnd() > last) {
    return count;
  }
  return m_window.countAfterEnd(count, toInt(m_position + m_step + 0.5), m_step);
}

void FastSincLiConvolvedAudioSource::convolvePending(const int* centre, const float* start, int pending,
                                                     float* out) const {
  InputWindow::runPending(pending, [&](auto lanes) { convolve<decltype(lanes)::value>(centre, start, out); });
}

}  // namespace marlith::dsp::resample
