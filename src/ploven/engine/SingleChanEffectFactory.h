/*
 * Holds all that is needed to build a host effect, so createEffect takes no arguments and can be
 * called repeatedly. The settings are fixed at construction, and each effect is built from the
 * same ones; only the plugin instance is new.
 */
#pragma once

#include <memory>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/common/reflect/Record.h"
#include "ploven/engine/bridges/chan/expand/IScEffectFactory.h"
#include "ploven/engine/utils/Properties.h"
#include "ploven/plugin/opt/thread/IMtContext.h"

namespace ploven::engine {

// The loader's factory of single-channel host effects for an expander: each one a new plugin
// instance behind a new bridge of the chosen kind.
class SingleChanEffectFactory final : public bridges::chan::expand::IScEffectFactory {
 public:
  // The two class declarations, the host interface and the context are held by reference and must
  // outlive the factory. The properties and the multi-threading record are shared, so the factory
  // keeps them alive itself.
  SingleChanEffectFactory(const common::reflect::ClassDecl& pluginClass, const common::reflect::ClassDecl& bridgeKind,
                          const common::reflect::InterfaceDecl& hostInterface,
                          std::shared_ptr<const utils::Properties> properties,
                          std::shared_ptr<const common::reflect::Record> multiThreading,
                          plugin::opt::thread::IMtContext& context, bool tryMultiThreading)
      : m_pluginClass(pluginClass),
        m_bridgeKind(bridgeKind),
        m_hostInterface(hostInterface),
        m_properties(std::move(properties)),
        m_multiThreading(std::move(multiThreading)),
        m_context(context),
        m_tryMultiThreading(tryMultiThreading) {}

  common::reflect::Instance createEffect() override;

 private:
  const common::reflect::ClassDecl& m_pluginClass;
  const common::reflect::ClassDecl& m_bridgeKind;
  const common::reflect::InterfaceDecl& m_hostInterface;
  std::shared_ptr<const utils::Properties> m_properties;
  std::shared_ptr<const common::reflect::Record> m_multiThreading;
  // One context for all the effects of this factory; it is passed on by reference, not made anew
  // per effect.
  plugin::opt::thread::IMtContext& m_context;
  bool m_tryMultiThreading;
};

}  // namespace ploven::engine
