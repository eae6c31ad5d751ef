#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::plugin::opt::thread {

// A part of a plugin's work that must run on one thread at a time.
class ISerialSection {
 public:
  virtual ~ISerialSection() = default;
};

}  // namespace ploven::plugin::opt::thread

PLOVEN_INTERFACE(ploven::plugin::opt::thread::ISerialSection)
