#pragma once

#include <cstdint>
#include <span>

namespace ploven::common {

// The single-channel pull contract: fills the buffer, a short count means the end.
class ISingleChanAudioSource {
 public:
  virtual ~ISingleChanAudioSource() = default;
  virtual void close() = 0;
  virtual int32_t readSamples(std::span<float> buffer) = 0;
};

}  // namespace ploven::common
