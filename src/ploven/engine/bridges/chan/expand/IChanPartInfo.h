#pragma once

#include <cstdint>

namespace ploven::engine::bridges::chan::expand {

// Processing info of a plugin instance that may serve only a part of the stream's channels.
class IChanPartInfo {
 public:
  virtual ~IChanPartInfo() = default;
  // Channels of the whole stream.
  virtual int32_t getTotalNbChannels() const = 0;
};

}  // namespace ploven::engine::bridges::chan::expand
