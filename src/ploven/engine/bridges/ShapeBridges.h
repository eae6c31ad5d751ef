/*
 * Names the bridge types by instantiating ShapeBridge with a plugin shape, a host shape and a
 * small struct that carries the bridge's name. The plugin shape decides which plugins init
 * accepts, and the host shape decides which interface the bridge offers. The struct's `value` goes
 * to ClassBuilder as the declared class name.
 */
#pragma once

#include "ploven/engine/bridges/ShapeBridge.h"
#include "ploven/host/effect/IPullEffect.h"
#include "ploven/host/effect/IPushEffect.h"
#include "ploven/host/effect/ISimpleEffect.h"
#include "ploven/host/effect/ISingleChanEffect.h"
#include "ploven/host/effect/ISingleChanPullEffect.h"
#include "ploven/host/effect/ISingleChanPushEffect.h"
#include "ploven/plugin/IMultiChanEffect.h"
#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/plugin/IMultiChanPushEffect.h"
#include "ploven/plugin/IPullEffect.h"
#include "ploven/plugin/IPushEffect.h"
#include "ploven/plugin/ISimpleEffect.h"

// The bridges between plugin and host shapes other than McPullFromMcPull. This library never
// selects them; they connect a plugin and run its lifecycle, nothing more.
namespace ploven::engine::bridges {

// The two sides use the same names for different shapes: plugin::ISimpleEffect pairs with
// host::effect::ISingleChanEffect, not with the host's ISimpleEffect.
struct ScEffectFromScEffectName {
  // A plain string that the compiler does not compare with the alias below, so a renamed alias
  // needs this changed by hand.
  static constexpr const char* value = "ploven::engine::bridges::ScEffectFromScEffect";
};
using ScEffectFromScEffect = ShapeBridge<plugin::ISimpleEffect, host::effect::ISingleChanEffect, ScEffectFromScEffectName>;

// Here the host's ISimpleEffect is the multi-channel side, paired with plugin::IMultiChanEffect.
struct McEffectFromMcEffectName {
  static constexpr const char* value = "ploven::engine::bridges::McEffectFromMcEffect";
};
using McEffectFromMcEffect = ShapeBridge<plugin::IMultiChanEffect, host::effect::ISimpleEffect, McEffectFromMcEffectName>;

// The same shift holds for pull: the plugin's IPullEffect is matched with the host's
// ISingleChanPullEffect.
struct ScPullFromScPullName {
  static constexpr const char* value = "ploven::engine::bridges::ScPullFromScPull";
};
using ScPullFromScPull = ShapeBridge<plugin::IPullEffect, host::effect::ISingleChanPullEffect, ScPullFromScPullName>;

struct ScPushFromScPushName {
  static constexpr const char* value = "ploven::engine::bridges::ScPushFromScPush";
};
using ScPushFromScPush = ShapeBridge<plugin::IPushEffect, host::effect::ISingleChanPushEffect, ScPushFromScPushName>;

// And for push: the host's IPushEffect takes the plugin's IMultiChanPushEffect.
struct McPushFromMcPushName {
  static constexpr const char* value = "ploven::engine::bridges::McPushFromMcPush";
};
using McPushFromMcPush = ShapeBridge<plugin::IMultiChanPushEffect, host::effect::IPushEffect, McPushFromMcPushName>;

struct ScPullFromScEffectName {
  static constexpr const char* value = "ploven::engine::bridges::ScPullFromScEffect";
};
using ScPullFromScEffect = ShapeBridge<plugin::ISimpleEffect, host::effect::ISingleChanPullEffect, ScPullFromScEffectName>;

// The host shape is IPullEffect, so this bridge gets the specialised HostShapeOperations and its
// process throws Unsupported.
struct McPullFromMcEffectName {
  static constexpr const char* value = "ploven::engine::bridges::McPullFromMcEffect";
};
using McPullFromMcEffect = ShapeBridge<plugin::IMultiChanEffect, host::effect::IPullEffect, McPullFromMcEffectName>;

// Accepts the same plugins as ScEffectFromScEffect and ScPullFromScEffect, as init tests only the
// plugin shape; the three differ in what they offer the host.
struct ScPushFromScEffectName {
  static constexpr const char* value = "ploven::engine::bridges::ScPushFromScEffect";
};
using ScPushFromScEffect = ShapeBridge<plugin::ISimpleEffect, host::effect::ISingleChanPushEffect, ScPushFromScEffectName>;

struct McPushFromMcEffectName {
  static constexpr const char* value = "ploven::engine::bridges::McPushFromMcEffect";
};
using McPushFromMcEffect = ShapeBridge<plugin::IMultiChanEffect, host::effect::IPushEffect, McPushFromMcEffectName>;

// From here on pull and push are crossed: the plugin has one shape and the host sees the other.
struct ScPushFromScPullName {
  static constexpr const char* value = "ploven::engine::bridges::ScPushFromScPull";
};
using ScPushFromScPull = ShapeBridge<plugin::IPullEffect, host::effect::ISingleChanPushEffect, ScPushFromScPullName>;

// Takes the same plugin shape as McPullFromMcPull but has none of its latency handling or
// re-buffering.
struct McPushFromMcPullName {
  static constexpr const char* value = "ploven::engine::bridges::McPushFromMcPull";
};
using McPushFromMcPull = ShapeBridge<plugin::IMultiChanPullEffect, host::effect::IPushEffect, McPushFromMcPullName>;

struct ScPullFromScPushName {
  static constexpr const char* value = "ploven::engine::bridges::ScPullFromScPush";
};
using ScPullFromScPush = ShapeBridge<plugin::IPushEffect, host::effect::ISingleChanPullEffect, ScPullFromScPushName>;

// Another IPullEffect host shape, so process throws Unsupported here as well.
struct McPullFromMcPushName {
  static constexpr const char* value = "ploven::engine::bridges::McPullFromMcPush";
};
using McPullFromMcPush = ShapeBridge<plugin::IMultiChanPushEffect, host::effect::IPullEffect, McPullFromMcPushName>;

}  // namespace ploven::engine::bridges
