#pragma once

#include <cstdint>

namespace ploven::engine::bridges::mthread {

// The process limits that bound the worker count.
struct ProcessLimits {
  // Processors available to the process, at least 1.
  int32_t (*availableProcessors)() = &platformProcessors;
  // The most memory the process may use, in bytes.
  int64_t (*maxMemory)() = &platformMaxMemory;

  static int32_t platformProcessors();
  // The address-space limit when one is set, else the physical memory.
  static int64_t platformMaxMemory();
};

}  // namespace ploven::engine::bridges::mthread
