#pragma once

#include <memory>
#include <string>

#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/PluginToHostWrapper.h"
#include "ploven/host/effect/IPullEffect.h"

namespace ploven::engine::bridges {

// The operations a host shape adds to IEffect. Only the multi-channel pull shape has one; the
// bridges that present another plugin shape as a pull effect do not implement it here.
template <typename HostShape>
class HostShapeOperations : public HostShape {};

template <>
class HostShapeOperations<host::effect::IPullEffect> : public host::effect::IPullEffect {
 public:
  int32_t process(common::IMultiChanAudioSource&, const common::AudioBlock&) override {
    throw common::utils::Unsupported("process is not supported by this bridge");
  }
};

// A bridge from plugin shape P to host shape H that connects the plugin and drives its
// lifecycle, but does not convert its processing. `Name` supplies the bridge's qualified name.
template <typename P, typename H, typename Name>
class ShapeBridge final : public PluginToHostWrapper, public HostShapeOperations<H> {
 public:
  ShapeBridge() = default;

  // TypeMismatch when the plugin does not implement P.
  void init(common::reflect::Instance plugin, const common::reflect::InterfaceDecl& hostInterface,
            std::shared_ptr<const utils::Properties> properties, plugin::opt::thread::IMtContext& mtContext) override {
    if (plugin.template as<P>() == nullptr) {
      throw common::utils::TypeMismatch((plugin ? plugin.classDecl().name() : std::string("null")) + " is not a " +
                                        common::reflect::interfaceOf<P>().name());
    }
    PluginToHostWrapper::init(std::move(plugin), hostInterface, std::move(properties), mtContext);
  }

  static const common::reflect::ClassDecl& declaration() {
    static const common::reflect::ClassDecl decl(
        common::reflect::ClassBuilder<ShapeBridge>(Name::value).template implements<PluginToHostWrapper, H>());
    return decl;
  }
};

}  // namespace ploven::engine::bridges
