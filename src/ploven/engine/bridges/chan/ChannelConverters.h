#pragma once

#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/engine/bridges/ShapeBridge.h"
#include "ploven/engine/bridges/chan/expand/McFromScBase.h"
#include "ploven/engine/bridges/chan/reduce/ScFromMcBase.h"
#include "ploven/host/effect/IPullEffect.h"
#include "ploven/host/effect/IPushEffect.h"
#include "ploven/host/effect/ISimpleEffect.h"
#include "ploven/host/effect/ISingleChanEffect.h"
#include "ploven/host/effect/ISingleChanPullEffect.h"
#include "ploven/host/effect/ISingleChanPushEffect.h"

// The expanders and reducers: they present one channel style of host effect over the other.
// This library never selects them; they connect the effects they are made of and forward the
// lifecycle, nothing more.
namespace ploven::engine::bridges::chan {

// `Base` is McFromScBase or ScFromMcBase, `H` the host shape presented, `Name` the name.
template <typename Base, typename H, typename Name>
class ChannelConverter final : public Base, public HostShapeOperations<H> {
 public:
  ChannelConverter() = default;
  static const common::reflect::ClassDecl& declaration() {
    static const common::reflect::ClassDecl decl(
        common::reflect::ClassBuilder<ChannelConverter>(Name::value).template implements<Base, H>());
    return decl;
  }
};

#define PLOVEN_CHANNEL_CONVERTER(Namespace, Class, Base, Host)                                          \
  namespace Namespace {                                                                                 \
  struct Class##Name {                                                                                  \
    static constexpr const char* value = "ploven::engine::bridges::chan::" #Namespace "::" #Class;       \
  };                                                                                                    \
  using Class = ChannelConverter<Base, host::effect::Host, Class##Name>;                                \
  }

PLOVEN_CHANNEL_CONVERTER(expand, McEffectFromScEffect, expand::McFromScBase, ISimpleEffect)
PLOVEN_CHANNEL_CONVERTER(expand, McPushFromScPush, expand::McFromScBase, IPushEffect)
PLOVEN_CHANNEL_CONVERTER(expand, McPullFromScPull, expand::McFromScBase, IPullEffect)
PLOVEN_CHANNEL_CONVERTER(reduce, ScEffectFromMcEffect, reduce::ScFromMcBase, ISingleChanEffect)
PLOVEN_CHANNEL_CONVERTER(reduce, ScPushFromMcPush, reduce::ScFromMcBase, ISingleChanPushEffect)
PLOVEN_CHANNEL_CONVERTER(reduce, ScPullFromMcPull, reduce::ScFromMcBase, ISingleChanPullEffect)
#undef PLOVEN_CHANNEL_CONVERTER

}  // namespace ploven::engine::bridges::chan
