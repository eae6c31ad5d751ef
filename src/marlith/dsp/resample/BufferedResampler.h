#pragma once

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResampler.h"
#include "marlith/dsp/resample/InputWindow.h"

namespace marlith::dsp::resample {

// Common base of the simple resamplers: the sliding input window and its end-of-input
// bookkeeping. validEnd starts at blockSize: an output read at a window index up to and
// including validEnd still comes from real input.
class BufferedResampler : public virtual IResampler {
 public:
  BufferedResampler(const BufferedResampler&) = delete;
  BufferedResampler& operator=(const BufferedResampler&) = delete;

  // Zero-filled window and validEnd = blockSize; subclasses then put their position just
  // before the first output.
  virtual void reset();

  float getSample(int i) const { return m_window.get(i); }

 protected:
  BufferedResampler(IAudioSource& source, int blockSize, int history);

  // Fetches until index lies in the window; returns the shift to subtract from positions.
  int prefetch(int index) { return m_window.prefetch(index); }

  // The result of a call of len outputs whose last read was at window index last, for a
  // resampler whose double position advances by step: len while that index has not passed
  // validEnd, else the part before the end, judged by the position the next output would take.
  int countFor(int len, int last, double position, double step) const;

  InputWindow m_window;
};

}  // namespace marlith::dsp::resample
