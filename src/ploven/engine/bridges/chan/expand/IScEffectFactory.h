#pragma once

#include "ploven/common/reflect/Instance.h"

namespace ploven::engine::bridges::chan::expand {

// Makes the single-channel host effects of an expander, one per channel.
class IScEffectFactory {
 public:
  virtual ~IScEffectFactory() = default;
  // A new single-channel host effect around a new plugin instance; empty when none can be made.
  virtual common::reflect::Instance createEffect() = 0;
};

}  // namespace ploven::engine::bridges::chan::expand
