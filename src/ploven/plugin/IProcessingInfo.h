#pragma once

#include <cstdint>

namespace ploven::plugin {

// The processing settings as a plugin sees them.
class IProcessingInfo {
 public:
  virtual ~IProcessingInfo() = default;
  virtual int32_t getNumberOfChannels() const = 0;
  // Hz.
  virtual double getSampleRate() const = 0;
};

}  // namespace ploven::plugin
