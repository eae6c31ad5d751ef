#pragma once

#include <memory>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "vrex/stft/IStftEngine.h"
#include "vrex/stft/StftStretchAnalyzer.h"
#include "vrex/stft/StftSynthesizer.h"

namespace vrex::stft {

// Each process call analyses one frame at input hop = output hop / ratio, sums the channel
// spectra into a mix, lets the processor rewrite the channel spectra, and resynthesises one
// output hop per channel by overlap-add. The resolution must be a power of two.
class StftEngine final : public IStftEngine {
 public:
  // ratio = output length / input length.
  explicit StftEngine(double ratio);
  StftEngine(const StftEngine&) = delete;
  StftEngine& operator=(const StftEngine&) = delete;

  void setSpecs(std::shared_ptr<spec::FourierSpec> spec) override;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // Nothing to stop: a new stream needs a new engine.
  void stopProcessing() override {}
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // The output hop H.
  int32_t getFixedChunkLength() override;
  // Input samples between the last frame and the one before it; 0 before the first frame. A
  // hop longer than R keeps only R samples for the frame, but the frames are still the whole
  // hop apart, and the phase advance of the spectral processor must span that distance.
  int getCurrentInputHopSize() override;
  // N - H, plus the spectral processing's share, plus the half window scaled by ratio - 1.
  int getLatency() override;
  // `out` needs at least one channel per input channel, each exactly H long. At the end of
  // input the result is the stretched length of what was actually read in this hop.
  int process(ploven::common::IMultiChanAudioSource& source, base::IFourierProcessor& processor,
              const ploven::common::AudioBlock& out) override;

  // The most frames one read of the source asks for: a whole hop, which the rounding of the
  // fractional input hop makes at most one frame longer than it.
  int32_t getMaxReadLength() const;

  // Frames the next process reads from its source.
  int32_t getNextReadLength() const;

  double getRatio() const { return m_ratio; }
  const std::shared_ptr<spec::FourierSpec>& getSpecs() const { return m_spec; }

 private:
  spec::FourierSpec& requireSpec() const;
  void requireStarted() const;

  double m_ratio;
  std::shared_ptr<spec::FourierSpec> m_spec;
  int m_channelCount = 0;
  std::unique_ptr<StftStretchAnalyzer> m_analyzer;
  std::vector<StftSynthesizer> m_synthesizers;
  // The channel sum of the current frame, in an array of its own.
  std::vector<marlith::math::Cmplx> m_mixSpectrum;
};

}  // namespace vrex::stft
