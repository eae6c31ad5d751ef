#pragma once

#include <cstdint>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/ISingleChanAudioSource.h"

namespace vrex::utils {

// A multichannel pull source that also hands out one single-channel pull source per channel,
// each drained by its reader at its own pace. Every channel source must be requested before
// the first channel read.
class IDemuxAudioSource : public ploven::common::IMultiChanAudioSource {
 public:
  // The source of one channel, created on first request and owned by the demultiplexer.
  virtual ploven::common::ISingleChanAudioSource& getSourceForChannel(int32_t channel) = 0;
};

}  // namespace vrex::utils
