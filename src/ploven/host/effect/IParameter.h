#pragma once

#include <optional>
#include <string>

#include "ploven/common/reflect/Type.h"
#include "ploven/common/reflect/Value.h"
#include "ploven/plugin/param/Range.h"

namespace ploven::host {
class IProcessingInfo;
}

namespace ploven::host::effect {

// One parameter of a loaded effect, as the host sees it.
class IParameter {
 public:
  virtual ~IParameter() = default;
  // The parameter's key, for example "ratio".
  virtual std::string getName() const = 0;
  virtual std::optional<plugin::param::Range> getRange() const = 0;
  virtual const common::reflect::Type& getType() const = 0;
  // Stores a plugin value without a host-side transform.
  virtual void setInternalValue(const common::reflect::Value& value) = 0;
  // Stores a value given in host units; `info` (null before the effect is loaded) is handed to
  // the parameter's transform.
  virtual void setValue(const common::reflect::Value& value, const IProcessingInfo* info) = 0;
};

}  // namespace ploven::host::effect
