#pragma once

#include <span>

namespace ploven::common {

// The single-channel counterpart of IMultiChanAudioSink, also closeable.
class ISingleChanAudioSink {
 public:
  virtual ~ISingleChanAudioSink() = default;
  virtual void close() = 0;
  virtual void writeSamples(std::span<const float> buffer) = 0;
};

}  // namespace ploven::common
