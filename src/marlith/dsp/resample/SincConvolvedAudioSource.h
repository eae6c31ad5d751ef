#pragma once

#include <span>

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResetable.h"
#include "marlith/dsp/resample/InputWindow.h"
#include "marlith/dsp/resample/SincLiBuffer.h"
#include "marlith/math/Fraction.h"

namespace marlith::dsp::resample {

// Convolution engine of PolyphaseResampler. The position is an integer phase in units of
// 1/den input sample, where den is the denominator of the step in lowest terms, and the
// kernel table has den points per sample, so every tap falls exactly on a table entry.
//
// validEnd is the first window centre whose kernel would reach past the real input; a centre
// on it still counts as full.
class SincConvolvedAudioSource final : public IAudioSource, public IResetable {
 public:
  // step = input samples per output (the inverse of the ratio), n taps to either side, k the
  // reciprocal of the cutoff, gain = the cutoff.
  SincConvolvedAudioSource(IAudioSource& source, const marlith::math::Fraction& step, int n,
                           int blockSize, float k, float gain);

  void reset() override;
  // Writes count outputs to buffer[offset, offset + count) and returns how many of them come
  // from real input. The tail after those is written too.
  int getSamples(std::span<float> buffer, int offset, int count) override;

  const SincLiBuffer& getKernel() const { return m_kernel; }
  float getGain() const { return m_gain; }

 private:
  // den and whole · den + num of the step, refused unless both lie in [1, INT_MAX].
  static int denominatorOf(const marlith::math::Fraction& step);
  static int numeratorOf(const marlith::math::Fraction& step);

  static constexpr int kLanes = 4;
  template <int L>
  void convolve(const int* centre, const int* f, float* out) const;
  // The outputs still waiting in a batch of fewer than kLanes.
  void convolvePending(const int* centre, const int* f, int pending, float* out) const;

  int m_den;
  int m_stepNum;
  int m_roundOffset;
  int m_halfWidth;
  InputWindow m_window;
  SincLiBuffer m_kernel;
  float m_gain;
  int m_phase = 0;
};

}  // namespace marlith::dsp::resample
