#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/IProcessingInfo.h"

namespace ploven::plugin::opt::callback {

// Called once when the host loads the plugin, before parameters are set; released by unload.
class ILoadUnload {
 public:
  virtual ~ILoadUnload() = default;
  virtual void load(const IProcessingInfo& info) = 0;
  virtual void unload() = 0;
};

}  // namespace ploven::plugin::opt::callback

PLOVEN_INTERFACE(ploven::plugin::opt::callback::ILoadUnload)
