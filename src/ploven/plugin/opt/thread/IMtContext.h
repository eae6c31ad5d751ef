#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <cstdint>

namespace ploven::plugin::opt::thread {

// The thread context as plugins and bridges see it.
class IMtContext {
 public:
  virtual ~IMtContext() = default;
  // Worker threads the framework may use; at least 1.
  virtual int32_t getNbThreads() = 0;
  virtual bool isMultiCore() = 0;
};

}  // namespace ploven::plugin::opt::thread

PLOVEN_INTERFACE(ploven::plugin::opt::thread::IMtContext)
