#pragma once

#include <cstdint>

#include "ploven/common/PlanarView.h"

namespace veltra::callback {

// What the engine's input source reads from: the host callback during processing, silence
// during priming.
class AudioCallback {
 public:
  virtual ~AudioCallback() = default;
  // Fills up to `frames` frames of the planar block and returns the frames delivered; a count
  // below `frames` (negative included) means the input has ended.
  virtual int32_t read(const ploven::common::AudioBlock& buffers, int32_t frames) = 0;
};

}  // namespace veltra::callback
