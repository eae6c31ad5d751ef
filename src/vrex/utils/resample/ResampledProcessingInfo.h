#pragma once

#include <cstdint>

#include "ploven/plugin/IProcessingInfo.h"

namespace vrex::utils::resample {

// The settings of a stream as an engine behind a rate converter sees them: the full-rate
// stream's channels at another sample rate.
class ResampledProcessingInfo final : public ploven::plugin::IProcessingInfo {
 public:
  // sampleRate in Hz. The channel count is taken from info now, so the object stays valid
  // after info is gone.
  ResampledProcessingInfo(const ploven::plugin::IProcessingInfo& info, double sampleRate);

  int32_t getNumberOfChannels() const override { return m_channels; }
  double getSampleRate() const override { return m_sampleRate; }

 private:
  int32_t m_channels;
  double m_sampleRate;
};

}  // namespace vrex::utils::resample
