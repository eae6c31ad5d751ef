#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::plugin::opt::thread {

// Makes the serial sections of a plugin.
class ISerialSectionFactory {
 public:
  virtual ~ISerialSectionFactory() = default;
};

}  // namespace ploven::plugin::opt::thread

PLOVEN_INTERFACE(ploven::plugin::opt::thread::ISerialSectionFactory)
