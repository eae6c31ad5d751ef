/*
 * Passes a plugin request to the process-wide bridge tables together with this engine's thread
 * context, which must outlive the effects made.
 */
#include "ploven/engine/Engine.h"

#include "ploven/engine/PluginsImpl.h"

namespace ploven::engine {

common::reflect::Instance Engine::getStaticPlugin(const common::reflect::InterfaceDecl& hostInterface,
                                                  const common::reflect::ClassDecl& pluginClass) {
  return PluginsImpl::standard().getPlugin(hostInterface, pluginClass, m_mtContext);
}

}  // namespace ploven::engine
