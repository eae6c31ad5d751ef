#pragma once

#include "marlith/utils/ThreadLocalFlag.h"

namespace marlith::utils {

// Process-wide settings of the DSP layer.
class GlobalSettings final {
 public:
  GlobalSettings() = delete;

  // On for a thread that runs the real-time path: components built or called while it is on
  // pre-allocate and recycle their buffers instead of allocating while they process.
  // Off by default; every exported call turns it on for its own thread.
  static ThreadLocalFlag realtimeFlag;
};

}  // namespace marlith::utils
