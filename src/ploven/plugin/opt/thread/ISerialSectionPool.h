#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::plugin::opt::thread {

// Hands out serial sections to workers.
class ISerialSectionPool {
 public:
  virtual ~ISerialSectionPool() = default;
};

}  // namespace ploven::plugin::opt::thread

PLOVEN_INTERFACE(ploven::plugin::opt::thread::ISerialSectionPool)
