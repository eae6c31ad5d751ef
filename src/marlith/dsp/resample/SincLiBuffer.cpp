/*
 * Builds a kernel table once, at construction: the size is checked and computed first, the base
 * allocates it, then each entry is filled with window times sinc.
 */
#include "marlith/dsp/resample/SincLiBuffer.h"

#include <cmath>
#include <numbers>

#include "marlith/dsp/resample/ResampleLimits.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

SincLiBuffer::SincLiBuffer(int n, double res, float k)
    : LinearInterpolatedBuffer(sizeFor(n, res)),
      m_scale(static_cast<float>(res) / std::numbers::pi_v<float>) {
  fillData(n, res, k);
}

int SincLiBuffer::ceil(double res) { return ploven::common::utils::toInt(std::ceil(res)); }

int SincLiBuffer::sizeFor(int n, double res) {
  // A resolution below one point per sample would make the readers walk backwards or stand
  // still in the table.
  if (n < 1 || !(res >= 1.0) || !std::isfinite(res)) {
    throw ploven::common::utils::InvalidArgument("kernel size out of range");
  }
  const int64_t c = ceil(res);
  // For n = 2 and res = 4 this is 8 + 2 + 2 = 12 entries: index 10 is distance 2.5, and 11 is its
  // upper neighbour.
  return ResampleLimits::toSize(static_cast<int64_t>(n) * c + c / 2 + 2);
}

void SincLiBuffer::fillData(int n, double res, float k) {
  const int size = getSize();
  for (int i = 0; i < size; ++i) {
    // x falls from 0.5 at the centre to 0 at i = n * res, taking the window from 1 to 0; beyond
    // that w stays 0.
    const double x = 0.5 - static_cast<double>(i) / (static_cast<double>(n) * res * 2.0);
    float w = 0.0f;
    if (!(x < 0.0 || x > 1.0)) {
      w = static_cast<float>(0.5 - std::cos(x * 6.283185307179586) * 0.5);
    }
    const double t = static_cast<double>(i) / res / static_cast<double>(k);
    float s = 1.0f;
    // At i = 0 the quotient would be 0 / 0, so s keeps its limit, 1.
    if (t != 0.0) {
      s = static_cast<float>(std::sin(t * 3.141592653589793) / (t * 3.141592653589793));
    }
    m_data[static_cast<std::size_t>(i)] = w * s;
  }
}

}  // namespace marlith::dsp::resample
