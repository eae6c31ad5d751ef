#pragma once

#include <memory>
#include <span>
#include <vector>

#include "marlith/dsp/fft/KestFFT.h"
#include "marlith/math/Cmplx.h"
#include "marlith/utils/BufferPool.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "ploven/common/utils/FloatToInt.h"
#include "vrex/stft/StftBuffer.h"
#include "vrex/stft/WindowsFactory.h"

namespace vrex::stft {

// Short-time analysis of a multichannel stream at a fractional input hop. The rounding error
// of every hop is carried into the next one, so on average exactly `inputHop` samples are
// consumed per frame; a hop longer than the frame drops the excess unread by the rings. Each
// call returns one windowed spectrum per channel in arrays that the analyser owns and
// rewrites on the next call.
class StftStretchAnalyzer final {
 public:
  using SpectrumView = ploven::common::PlanarView<marlith::math::Cmplx>;

  // `resolution` must be a power of two; `window` holds at least that many samples. Built
  // while the calling thread's real-time flag is on, the analyser recycles its read buffers
  // through a pool of its own.
  StftStretchAnalyzer(int channels, int resolution, double inputHop, Window window);
  StftStretchAnalyzer(const StftStretchAnalyzer&) = delete;
  StftStretchAnalyzer& operator=(const StftStretchAnalyzer&) = delete;

  // Reads the next hop and returns the spectra of the last R samples of every channel
  // (R / 2 + 1 bins each). After a short read the rest of the hop is silence.
  SpectrumView analyze(ploven::common::IMultiChanAudioSource& source);

  // Frames the next analyze reads from its source, a dropped excess included.
  int getNextStep() const { return ploven::common::utils::roundToInt(m_inputHop - m_hopError); }

  // Samples that entered the rings for the last frame: the hop, or R when a longer hop was cut.
  int getCurrentHop() const { return m_currentHop; }
  // Samples the input advanced by for the last frame, those dropped from a cut hop included:
  // the distance between this frame and the one before it, which phase advances need.
  int getStep() const { return m_step; }
  // Frames the source delivered for the last frame's hop.
  int getSamplesRead() const { return m_samplesRead; }
  // Frames the source delivered for the whole last step, the dropped part of a cut hop
  // included; equals getStep() unless the input ended during the step.
  int getStepRead() const { return m_stepRead; }
  double getInputHop() const { return m_inputHop; }
  // Within +-0.5 samples.
  double getHopError() const { return m_hopError; }
  int getChannelCount() const { return m_channelCount; }
  int getResolution() const { return m_resolution; }
  bool hasPool() const { return m_pool != nullptr; }

 private:
  // Reads `length` frames of every channel into pooled or fresh buffers; when `keep` is set
  // the hop is completed with zeros after a short read and written into the rings.
  int readHop(ploven::common::IMultiChanAudioSource& source, int length, bool keep);
  void keepHop(const ploven::common::AudioBlock& block, int delivered, int length);

  int m_channelCount;
  int m_resolution;
  double m_inputHop;
  double m_hopError = 0.0;
  int m_currentHop = 0;
  int m_step = 0;
  int m_samplesRead = 0;
  int m_stepRead = 0;
  Window m_window;
  std::vector<StftBuffer> m_channelRings;
  std::unique_ptr<marlith::dsp::fft::KestFFT> m_fft;
  std::vector<std::vector<marlith::math::Cmplx>> m_spectra;
  std::vector<marlith::math::Cmplx*> m_spectrumPointers;
  std::vector<float> m_frame;
  std::unique_ptr<marlith::utils::BufferPool> m_pool;
  // Pooled buffers of the read in progress; all empty between calls.
  std::vector<std::vector<float>> m_readBuffers;
  std::vector<float*> m_readPointers;
};

}  // namespace vrex::stft
