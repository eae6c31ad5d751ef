#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/IProcessingInfo.h"

namespace ploven::plugin::opt::callback {

// Called once, right before the first process call after a start.
class IBeginProcessing {
 public:
  virtual ~IBeginProcessing() = default;
  virtual void beginProcessing(const IProcessingInfo& info) = 0;
};

}  // namespace ploven::plugin::opt::callback

PLOVEN_INTERFACE(ploven::plugin::opt::callback::IBeginProcessing)
