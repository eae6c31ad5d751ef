#pragma once

#include <cstdint>
#include <memory>
#include <span>

#include "marlith/math/Cmplx.h"
#include "vrex/base/IFourierProcessor.h"
#include "vrex/base/IVeltraEngine.h"
#include "vrex/fourier/ShellHeapZeroEngine.h"
#include "vrex/stft/StftEngine.h"

namespace vrex::base {

// The quality-1 engine: one STFT engine at overlap 2 (more up to ratio 0.5, so that every input
// sample is seen by several frames) with an FFT of 4096 samples scaled to the sample rate, and one
// quality-1 heap engine over all bins. Its output length is not trimmed.
class VeltraZeroEngine final : public IVeltraEngine, public IFourierProcessor {
 public:
  explicit VeltraZeroEngine(double ratio);

  // The output hop: FFT size / overlap.
  int32_t getFixedChunkLength() override;
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // Builds and starts the STFT engine and the heap engine.
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // The STFT engine's latency in output frames; on the input side divided by the ratio.
  double getLatency(ploven::common::IoDirection direction) override;
  // The STFT engine's longest hop read.
  int32_t getMaxReadLength() override;
  // One analysis frame, handed on with the hop the analyser actually used for it.
  void process(std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) override;
  // One output hop per call.
  int32_t process(ploven::common::IMultiChanAudioSource& source, const ploven::common::AudioBlock& output) override;

  void stopProcessing() override {}
  int64_t getRequiredSamplesBefore(const ploven::plugin::IProcessingInfo&) override { return 0; }
  int64_t getRequiredSamplesAfter(const ploven::plugin::IProcessingInfo&) override { return 0; }

  // 4096 scaled by the power of two that suits sampleRate / 44100.
  static int fftSizeFor(double sampleRate);
  // Frames per FFT length at the output: 2, more up to ratio 0.5 (input hop at most a sixth of
  // a frame).
  static int overlapFor(double ratio);

 private:
  stft::StftEngine& stft() const;

  std::unique_ptr<stft::StftEngine> m_stft;
  std::unique_ptr<fourier::ShellHeapZeroEngine> m_heapEngine;
  double m_ratio;
};

}  // namespace vrex::base
