#pragma once

#include <memory>
#include <span>
#include <vector>

#include "marlith/dsp/fft/KestFFT.h"
#include "marlith/math/Cmplx.h"
#include "marlith/struct/BitSet.h"

namespace vrex::fourier::edge {

// Puts a transient that a frame reproduces as it came in (phases reset, or raw input released)
// at its stretched time. Such a frame carries the transient at its analysis offset u from the
// frame centre, while the output maps only the centre c to ratio × c; moving the transient's bins
// by (ratio − 1) × u, a linear phase, lands it at ratio × (c + u). The offset is the onset's,
// read from the time envelope of those bins, not their energy centroid: a kick's energy follows
// its onset by tens of milliseconds.
class TransientShift final {
 public:
  using Cmplx = marlith::math::Cmplx;

  // For frames of fftSize samples (a power of two, at least 4) analysed with a Hann window of
  // windowLength samples centred in the frame (the whole frame unless the window is shrunk;
  // InvalidArgument for one longer than the frame or empty). Allocates its transform and
  // scratch here, nothing per frame.
  TransientShift(int fftSize, double ratio, int windowLength);
  TransientShift(int fftSize, double ratio) : TransientShift(fftSize, ratio, fftSize) {}

  // Samples from the frame centre to the onset of the given bins of a spectrum in the heap
  // engines' normalised form: walking back from the strongest point of their envelope (the
  // analysis window divided out) to where it has stayed below a fifth of it for `quietRun`
  // samples in a row; the onset is the last sample at or above that level. A run longer than
  // one bridges the dips of a noise burst's envelope, which would stop the walk inside the
  // burst. 0 when the bins hold no energy.
  double onsetOffset(std::span<const Cmplx> normalized, const marlith::structs::BitSet& bins, int quietRun = 1);
  // The move for an onset at `offset`: (ratio − 1) × offset, clamped so that the onset stays in
  // the middle three quarters of the frame and the move within a quarter frame, so that the
  // transient does not wrap round the frame. `lag` is how far the frame's input centre lies after
  // the input time that its output centre stands for (the rounding of the input hops carried so
  // far); the onset then lands at ratio × (offset + lag) from the output centre.
  double shiftFor(double offset, double lag = 0.0) const;
  // The move that puts the onset at ratio × (offset + lag), unclamped.
  double stretchedMove(double offset, double lag = 0.0) const { return m_ratio * (offset + lag) - offset; }
  // Whether shiftFor(offset, lag) puts the onset at ratio × (offset + lag), that is no clamp
  // applies.
  bool reachesStretchedTime(double offset, double lag = 0.0) const;
  // The unit phasor that moves bin k of a normalised spectrum later by `shift` samples.
  Cmplx phasor(int bin, double shift) const;

 private:
  int m_fftSize;
  double m_ratio;
  std::unique_ptr<marlith::dsp::fft::KestFFT> m_fft;
  std::vector<Cmplx> m_bins;
  std::vector<float> m_inPhase;
  std::vector<float> m_quadrature;
  // 1 / max(w², floor) per sample, w the Hann analysis window; 0 outside a shrunk one.
  std::vector<double> m_unwindow;
};

}  // namespace vrex::fourier::edge
