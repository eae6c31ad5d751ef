#pragma once

#include <memory>

#include "ploven/common/reflect/Instance.h"
#include "ploven/engine/bridges/chan/EffectForwarder.h"
#include "ploven/engine/bridges/chan/expand/IScEffectFactory.h"

namespace ploven::engine::bridges::chan::expand {

// Base of the expanders: a multi-channel host effect over single-channel host effects, the
// first of which the loader made; the factory makes the others.
class McFromScBase : public EffectForwarder {
 public:
  void init(common::reflect::Instance firstEffect, std::unique_ptr<IScEffectFactory> factory) {
    setInner(std::move(firstEffect));
    m_factory = std::move(factory);
  }
  IScEffectFactory* factory() const { return m_factory.get(); }

 protected:
  McFromScBase() = default;

 private:
  std::unique_ptr<IScEffectFactory> m_factory;
};

}  // namespace ploven::engine::bridges::chan::expand

PLOVEN_INTERFACE(ploven::engine::bridges::chan::expand::McFromScBase, ploven::host::effect::IEffect)
