#pragma once

#include <cstdint>

namespace ploven::host {

// What a host promises when it loads or starts an effect.
class IProcessingInfo {
 public:
  virtual ~IProcessingInfo() = default;
  // Hz.
  virtual float getSampleRate() const = 0;
  virtual int32_t getNumberOfChannels() const = 0;
  // The smallest block length, in frames, that the host will ask for (at least 1).
  virtual int32_t getMinimumChunkLength() const = 0;
  // The host's own preferred block length in frames, or -1 when it has none.
  virtual int32_t getPreferredHostChunkLength() const = 0;
};

}  // namespace ploven::host
