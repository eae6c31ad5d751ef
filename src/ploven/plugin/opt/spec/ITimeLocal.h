#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::plugin::opt::spec {

// A plugin whose output at a time depends only on input near that time.
class ITimeLocal {
 public:
  virtual ~ITimeLocal() = default;
};

}  // namespace ploven::plugin::opt::spec

PLOVEN_INTERFACE(ploven::plugin::opt::spec::ITimeLocal)
