#pragma once

#include <memory>

#include "ploven/plugin/param/IParameterTransform.h"

namespace ploven::engine {

// The transform of a parameter without a Transform record: host units are plugin units.
class IdentityTransform final : public plugin::param::IParameterTransform {
 public:
  common::reflect::Value transform(const common::reflect::Value& value, const host::IProcessingInfo*) const override {
    return value;
  }
  // The one shared instance, made on first use.
  static const std::shared_ptr<const IdentityTransform>& instance();
};

}  // namespace ploven::engine
