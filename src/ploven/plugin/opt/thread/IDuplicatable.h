#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::plugin::opt::thread {

// A plugin that can be copied so that each worker runs its own copy.
class IDuplicatable {
 public:
  virtual ~IDuplicatable() = default;
};

}  // namespace ploven::plugin::opt::thread

PLOVEN_INTERFACE(ploven::plugin::opt::thread::IDuplicatable)
