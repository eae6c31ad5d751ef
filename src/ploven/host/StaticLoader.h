#pragma once

#include <memory>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/Instance.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/host/effect/IEffect.h"

namespace ploven::host {

// The host's entry to the framework: an effect of the shape the host asks for, built around a
// new instance of a plugin class through the cheapest bridge.
class StaticLoader final {
 public:
  StaticLoader() = delete;

  // Null when no shape of the plugin class can be bridged to the host shape. A class without a
  // factory raises InstantiationFailure; a failing plugin constructor passes its failure on.
  static std::unique_ptr<effect::IEffect> getPlugin(const common::reflect::InterfaceDecl& hostInterface,
                                                    const common::reflect::ClassDecl& pluginClass);

  // The same, typed by the host shape: getPlugin<effect::IPullEffect>(VeltraTimeStretch::declaration()).
  template <typename HostShape>
  static std::unique_ptr<HostShape> getPlugin(const common::reflect::ClassDecl& pluginClass) {
    common::reflect::Instance effect = getEffect(common::reflect::interfaceOf<HostShape>(), pluginClass);
    return effect ? effect.releaseAs<HostShape>() : nullptr;
  }

  // The effect as the loader made it, with its declaration.
  static common::reflect::Instance getEffect(const common::reflect::InterfaceDecl& hostInterface,
                                             const common::reflect::ClassDecl& pluginClass);
};

}  // namespace ploven::host
