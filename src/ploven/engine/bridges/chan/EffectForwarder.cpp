/*
 * Forwarded calls reach the wrapped effect through inner(), which casts the held instance each
 * time, so setInner must have succeeded first.
 */
#include "ploven/engine/bridges/chan/EffectForwarder.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::engine::bridges::chan {

void EffectForwarder::setInner(common::reflect::Instance effect) {
  if (effect.as<host::effect::IEffect>() == nullptr) {
    throw common::utils::TypeMismatch("not a host effect");
  }
  // Assigned only after the check, so a rejected effect leaves the earlier one in place.
  m_inner = std::move(effect);
}

host::effect::IEffect& EffectForwarder::inner() const {
  auto* effect = m_inner.as<host::effect::IEffect>();
  if (effect == nullptr) {
    throw common::utils::NullReference("no effect");
  }
  return *effect;
}

}  // namespace ploven::engine::bridges::chan
