#pragma once

#include <span>
#include <vector>

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResetable.h"
#include "marlith/dsp/resample/InputWindow.h"
#include "marlith/dsp/resample/SincLiBuffer.h"

namespace marlith::dsp::resample {

// Convolution engine of FastSincResampler: every output is the windowed-sinc sum of the
// 2n + 1 input samples around its position (a double), the kernel read from a finely
// tabulated table by linear interpolation at a table position walked in float steps.
//
// validEnd is the first window centre whose kernel would reach past the real input.
class FastSincLiConvolvedAudioSource final : public IAudioSource, public IResetable {
 public:
  // n taps to either side, res table points per input sample, k the reciprocal of the cutoff,
  // step = input samples per output, gain = the cutoff (so that DC keeps unit gain).
  FastSincLiConvolvedAudioSource(IAudioSource& source, int n, int blockSize, double res, float k,
                                 double step, float gain);

  void reset() override;
  // Writes count outputs to buffer[offset, offset + count) and returns how many of them come
  // from real input (their kernel lies wholly in it). The tail after those is written too.
  int getSamples(std::span<float> buffer, int offset, int count) override;

  const SincLiBuffer& getKernel() const { return m_kernel; }

 private:
  static constexpr int kLanes = 4;
  template <int L>
  void convolve(const int* centre, const float* start, float* out) const;
  // The outputs still waiting in a batch of fewer than kLanes.
  void convolvePending(const int* centre, const float* start, int pending, float* out) const;

  InputWindow m_window;
  SincLiBuffer m_kernel;
  // Entry j of the kernel and its difference to entry j + 1, side by side for the lanes.
  std::vector<float> m_kernelPairs;
  double m_step;
  double m_position = 0.0;
  float m_gain;
  float m_tableStart;
  float m_tableStep;
  int m_halfWidth;
};

}  // namespace marlith::dsp::resample
