#pragma once

#include <cstdlib>

#include "marlith/dsp/resample/LinearInterpolatedBuffer.h"

namespace marlith::dsp::resample {

// The one-sided Hann-windowed sinc kernel h(d) tabulated at distances d = i / res input
// samples, reaching n samples (entries past that are 0, a few spare ones let interpolated
// reads run to n + 1/2). k is the reciprocal of the cutoff, relative to the input Nyquist
// frequency, so the sinc is stretched to the output band when the rate falls.
class SincLiBuffer final : public LinearInterpolatedBuffer {
 public:
  SincLiBuffer(int n, double res, float k);

  // Whole table points per input sample: (int) ceil(res).
  static int ceil(double res);

  using LinearInterpolatedBuffer::get;
  // The kernel is even: data[|i|].
  float get(int i) const { return m_data[static_cast<std::size_t>(std::abs(i))]; }
  // data[i] for an index known not to be negative.
  float getPos(int i) const { return m_data[static_cast<std::size_t>(i)]; }
  // Interpolated read at x, an index the caller has already scaled by the resolution.
  float getPreScaled(float x) const { return LinearInterpolatedBuffer::get(x); }
  // res / pi in float: distance in radians times scale gives the table index.
  float getScale() const { return m_scale; }

 private:
  static int sizeFor(int n, double res);
  void fillData(int n, double res, float k);

  float m_scale;
};

}  // namespace marlith::dsp::resample
