#pragma once

#include <cstdint>

#include "ploven/common/AudioStreamFormat.h"
#include "ploven/common/PlanarView.h"

namespace ploven::common {

// A pull source of planar blocks. readSamples fills frames 0 .. n-1 of every channel of the
// block and returns n; n below the block's frame count means the stream has ended.
class IMultiChanAudioSource {
 public:
  virtual ~IMultiChanAudioSource() = default;
  virtual void close() = 0;
  virtual AudioStreamFormat getAudioFormat() = 0;
  virtual int32_t readSamples(const AudioBlock& buffers) = 0;
};

}  // namespace ploven::common
