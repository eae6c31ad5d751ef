#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ploven/common/reflect/Instance.h"
#include "ploven/host/effect/IEffect.h"

namespace ploven::engine::bridges::chan {

// A host effect made of another one (the first of its channel effects, or the multi-channel
// effect it reduces): lifecycle, chunk lengths, parameters and name go to that effect.
class EffectForwarder : public virtual host::effect::IEffect {
 public:
  void load(const host::IProcessingInfo& info) override { inner().load(info); }
  void startProcessing(const host::IProcessingInfo& info) override { inner().startProcessing(info); }
  int32_t getPreferredChunkLength() override { return inner().getPreferredChunkLength(); }
  int32_t getActualChunkLength() override { return inner().getActualChunkLength(); }
  const std::vector<std::unique_ptr<host::effect::IParameter>>& getParameters() override {
    return inner().getParameters();
  }
  void setParameterValue(const std::string& name, const common::reflect::Value& value) override {
    inner().setParameterValue(name, value);
  }
  void setParameterValue(const std::string& name, double value) override { inner().setParameterValue(name, value); }
  std::string getName() override { return inner().getName(); }

  // The effect this one is made of, as made by the loader.
  const common::reflect::Instance& innerEffect() const { return m_inner; }

 protected:
  EffectForwarder() = default;
  // TypeMismatch when `effect` is not a host effect.
  void setInner(common::reflect::Instance effect);

 private:
  host::effect::IEffect& inner() const;

  common::reflect::Instance m_inner;
};

}  // namespace ploven::engine::bridges::chan
