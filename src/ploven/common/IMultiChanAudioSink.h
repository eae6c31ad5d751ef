#pragma once

#include "ploven/common/PlanarView.h"

namespace ploven::common {

// Where a multi-channel push effect hands its output on. Only push bridges would use it; this
// library calls none of its operations.
class IMultiChanAudioSink {
 public:
  virtual ~IMultiChanAudioSink() = default;
  // Takes all frames of every channel of the block.
  virtual void writeSamples(const AudioBlock& buffers) = 0;
};

}  // namespace ploven::common
