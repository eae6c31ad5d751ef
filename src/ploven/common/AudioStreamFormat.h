#pragma once

#include <cstdint>
#include <string>

namespace ploven::common {

// The format of a pull stream: sample rate in Hz, channel count, bits per sample.
struct AudioStreamFormat final {
  double sampleRate = 0.0;
  int32_t channels = 0;
  int32_t bitsPerSample = 0;

  bool operator==(const AudioStreamFormat&) const = default;
  std::string toString() const;
};

}  // namespace ploven::common
