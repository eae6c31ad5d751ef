#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/common/reflect/Value.h"
#include "ploven/host/IProcessingInfo.h"

namespace ploven::plugin::param {

// Turns a value given in host units into the plugin's value; `info` is the host's processing
// info, null before the effect is loaded.
class IParameterTransform {
 public:
  virtual ~IParameterTransform() = default;
  virtual common::reflect::Value transform(const common::reflect::Value& value, const host::IProcessingInfo* info) const = 0;
};

}  // namespace ploven::plugin::param

PLOVEN_INTERFACE(ploven::plugin::param::IParameterTransform)
