#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ploven/common/reflect/Value.h"
#include "ploven/host/IProcessingInfo.h"
#include "ploven/host/effect/IParameter.h"

namespace ploven::host::effect {

// The common base of every host-side effect: lifecycle, chunk lengths, parameters, name.
class IEffect {
 public:
  virtual ~IEffect() = default;
  // Once, before anything else; applies the parameter defaults.
  virtual void load(const IProcessingInfo& info) = 0;
  // Once, after load and after the parameters are set.
  virtual void startProcessing(const IProcessingInfo& info) = 0;
  // Frames; -1 when the plugin has no fixed chunk length.
  virtual int32_t getPreferredChunkLength() = 0;
  // Frames; always at least 1.
  virtual int32_t getActualChunkLength() = 0;
  // Sorted by order; built once.
  virtual const std::vector<std::unique_ptr<IParameter>>& getParameters() = 0;
  virtual void setParameterValue(const std::string& name, const common::reflect::Value& value) = 0;
  // Forwards a double value.
  virtual void setParameterValue(const std::string& name, double value) = 0;
  virtual std::string getName() = 0;
};

}  // namespace ploven::host::effect

PLOVEN_INTERFACE(ploven::host::effect::IEffect)
