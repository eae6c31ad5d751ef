#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/IProcessingInfo.h"

namespace ploven::plugin::opt::callback {

// Called when processing starts (all sizes known) and when it stops.
class IStartStop {
 public:
  virtual ~IStartStop() = default;
  virtual void startProcessing(const IProcessingInfo& info) = 0;
  virtual void stopProcessing() = 0;
};

}  // namespace ploven::plugin::opt::callback

PLOVEN_INTERFACE(ploven::plugin::opt::callback::IStartStop)
