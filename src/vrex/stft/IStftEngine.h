#pragma once

#include <memory>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "ploven/plugin/IProcessingInfo.h"
#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/IStartStop.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "vrex/base/IFourierProcessor.h"
#include "vrex/spec/FourierSpec.h"

namespace vrex::stft {

// A time-stretching short-time Fourier loop of one resolution, as the band pyramid drives
// its levels. Lifecycle: setSpecs, startProcessing, beginProcessing, then process once per
// chunk; there is no stop or restart.
class IStftEngine : public ploven::plugin::opt::spec::IFixedChunkLength,
                    public ploven::plugin::opt::callback::IBeginProcessing,
                    public ploven::plugin::opt::callback::IStartStop {
 public:
  // Frames every process call writes per channel; valid after startProcessing.
  int32_t getFixedChunkLength() override = 0;
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override = 0;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override = 0;
  // Input samples, at the engine's own rate, that the most recent analysis frame consumed.
  virtual int getCurrentInputHopSize() = 0;
  // Output samples at the engine's own rate.
  virtual int getLatency() = 0;
  // One chunk of output into every channel of `out`; returns the valid frames.
  virtual int process(ploven::common::IMultiChanAudioSource& source, base::IFourierProcessor& processor,
                      const ploven::common::AudioBlock& out) = 0;
  // Before startProcessing; the Fourier spec is shared with its creator and must not change
  // once processing has started.
  virtual void setSpecs(std::shared_ptr<spec::FourierSpec> spec) = 0;
};

}  // namespace vrex::stft
