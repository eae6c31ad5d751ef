#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::plugin::opt::spec {

// A plugin that changes the length of the stream.
class ILengthChange {
 public:
  virtual ~ILengthChange() = default;
  // Output length / input length.
  virtual double getLengthChange() = 0;
};

}  // namespace ploven::plugin::opt::spec

PLOVEN_INTERFACE(ploven::plugin::opt::spec::ILengthChange)
