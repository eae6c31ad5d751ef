#include "marlith/dsp/fft/Windows.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string>

#include "marlith/math/Lanes.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::fft {

using ploven::common::utils::OutOfRange;
using ploven::common::utils::toInt;

namespace {

constexpr double TWO_PI = 6.283185307179586;
// Phases whose window weight is this small would be amplified more than 20-fold.
constexpr float MIN_WEIGHT = 0.05f;

std::size_t at(int i) { return static_cast<std::size_t>(i); }

void requireLength(std::size_t length, long long needed) {
  if (needed > static_cast<long long>(length)) {
    throw OutOfRange("Index " + std::to_string(needed - 1) + " out of bounds for length " + std::to_string(length));
  }
}

// The samples of a window of L samples shrunk by factor: (int)(L / factor + 0.5) in float.
int shrunkLength(std::size_t length, float factor) {
  const int m = toInt(static_cast<double>(static_cast<float>(length) / factor + 0.5f));
  if (m < 0) {
    throw OutOfRange("Length " + std::to_string(m));
  }
  requireLength(length, m);
  return m;
}

}  // namespace

void Windows::fillWindow(std::span<float> w, int n, std::span<const float> coefficients) {
  if (n <= 0) {
    return;
  }
  requireLength(w.size(), n);
  requireLength(coefficients.size(), 2);
  const double c0 = static_cast<double>(coefficients[0]);
  const double c1 = static_cast<double>(2.0f * coefficients[1]);
  for (int i = 0; i < n; i++) {
    w[at(i)] = static_cast<float>(c0 + c1 * std::cos((static_cast<double>(i) * TWO_PI) / static_cast<double>(n)));
  }
}

void Windows::fillHannWindow(std::span<float> w) { fillHannWindow(w, static_cast<int>(w.size())); }

void Windows::fillHannWindow(std::span<float> w, int n) { fillWindow(w, n, HANN_COEFFS); }

void Windows::fillShrunkWindow(std::span<float> w, std::span<const float> coefficients, float shrink, bool scale) {
  const int m = shrunkLength(w.size(), shrink);
  fillWindow(w, m, coefficients);
  if (shrink == 1.0f) {
    return;
  }
  centre(w, m, scale, static_cast<float>(std::sqrt(static_cast<double>(shrink))));
}

void Windows::shrink(std::span<float> w, float factor, bool scale) {
  const int m = shrunkLength(w.size(), factor);
  const int last = static_cast<int>(w.size()) - 1;
  // With factor ≥ 1 every source is at or beyond the index written, so none is overwritten
  // before it is read.
  for (int i = 0; i < m; i++) {
    const int src = std::min(toInt(static_cast<double>(static_cast<float>(i) * factor + 0.5f)), last);
    w[at(i)] = w[at(src)];
  }
  centre(w, m, scale && factor != 1.0f, static_cast<float>(std::sqrt(static_cast<double>(factor))));
}

void Windows::centre(std::span<float> w, int m, bool applyGain, float gain) {
  const int length = static_cast<int>(w.size());
  const int off = (length - m) / 2;
  std::copy_backward(w.begin(), w.begin() + m, w.begin() + off + m);
  if (applyGain) {
    for (int i = off; i < off + m; i++) {
      w[at(i)] = w[at(i)] * gain;
    }
  }
  std::fill(w.begin(), w.begin() + off, 0.0f);
  std::fill(w.begin() + off + m, w.end(), 0.0f);
}

bool Windows::fillInverseWindow(std::span<const float> analysis, std::span<const float> synthesis,
                                std::span<float> out, int size, int hop) {
  const int count = ploven::common::utils::divide(size, hop);
  if (hop > 0) {
    requireLength(out.size(), hop);
    if (count > 0) {
      const long long needed = static_cast<long long>(count) * hop;
      requireLength(analysis.size(), needed);
      requireLength(synthesis.size(), needed);
    }
  }
  bool ok = true;
  for (int i = 0; i < hop; i++) {
    float sum = 0.0f;
    for (int j = 0; j < count; j++) {
      const std::size_t k = at(i + j * hop);
      sum += analysis[k] * synthesis[k];
    }
    // Also false for a NaN sum.
    if (sum > MIN_WEIGHT) {
      out[at(i)] = 1.0f / sum;
    } else {
      out[at(i)] = 0.0f;
      ok = false;
    }
  }
  return ok;
}

void Windows::convolveHann(std::span<math::Cmplx> X) {
  requireLength(X.size(), 2);
  const std::size_t last = X.size() - 1;
  // Every bin is computed from the values before this call; prev keeps the old left neighbour.
  math::Cmplx prev = X[0];
  const float first = 0.5f * X[0].re - 0.5f * X[1].re;
  std::size_t k = 1;
  if (last >= 3) {
    // Two bins at a time in SSE2, each lane in the scalar steps: left holds the old values of
    // bins k − 1 and k (the right neighbours of the pair before), read before they are rewritten.
    float* const data = &X[0].re;
    const __m128 half = _mm_set1_ps(0.5f);
    const __m128 quarter = _mm_set1_ps(0.25f);
    __m128 left = _mm_loadu_ps(data);
    for (; k + 1 < last; k += 2) {
      const __m128 cur = _mm_loadu_ps(data + 2 * k);
      const __m128 right = _mm_loadu_ps(data + 2 * (k + 1));
      _mm_storeu_ps(data + 2 * k, _mm_sub_ps(_mm_mul_ps(half, cur), _mm_mul_ps(quarter, _mm_add_ps(left, right))));
      left = right;
    }
    alignas(16) float old[4];
    _mm_store_ps(old, left);
    prev = math::Cmplx(old[0], old[1]);
  }
  X[0].re = first;
  for (; k < last; k++) {
    const math::Cmplx cur = X[k];
    X[k].re = 0.5f * cur.re - 0.25f * (prev.re + X[k + 1].re);
    X[k].im = 0.5f * cur.im - 0.25f * (prev.im + X[k + 1].im);
    prev = cur;
  }
  X[last].re = 0.5f * X[last].re - 0.5f * prev.re;
}

}  // namespace marlith::dsp::fft
