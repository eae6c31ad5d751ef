#pragma once

#include "ploven/common/reflect/Instance.h"
#include "ploven/engine/bridges/chan/EffectForwarder.h"

namespace ploven::engine::bridges::chan::reduce {

// Base of the reducers: a single-channel host effect over a multi-channel host effect.
class ScFromMcBase : public EffectForwarder {
 public:
  void init(common::reflect::Instance multiChannelEffect) { setInner(std::move(multiChannelEffect)); }

 protected:
  ScFromMcBase() = default;
};

}  // namespace ploven::engine::bridges::chan::reduce

PLOVEN_INTERFACE(ploven::engine::bridges::chan::reduce::ScFromMcBase, ploven::host::effect::IEffect)
