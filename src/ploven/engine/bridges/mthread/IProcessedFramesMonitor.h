#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <atomic>
#include <cstdint>

namespace ploven::engine::bridges::mthread {

// A bridge that counts the frames its workers read into a shared counter.
class IProcessedFramesMonitor {
 public:
  virtual ~IProcessedFramesMonitor() = default;
  virtual void setProcessedFramesCounter(std::atomic<int64_t>& counter) = 0;
};

}  // namespace ploven::engine::bridges::mthread

PLOVEN_INTERFACE(ploven::engine::bridges::mthread::IProcessedFramesMonitor)
