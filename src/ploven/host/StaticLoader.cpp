/*
 * Fetches a plugin made from a class declaration through the shared engine, so the first call may
 * also create that engine and fail with its InvalidState.
 */
#include "ploven/host/StaticLoader.h"

#include "ploven/host/EngineResolver.h"

namespace ploven::host {

common::reflect::Instance StaticLoader::getEffect(const common::reflect::InterfaceDecl& hostInterface,
                                                  const common::reflect::ClassDecl& pluginClass) {
  return EngineResolver::getEngine().getStaticPlugin(hostInterface, pluginClass);
}

std::unique_ptr<effect::IEffect> StaticLoader::getPlugin(const common::reflect::InterfaceDecl& hostInterface,
                                                         const common::reflect::ClassDecl& pluginClass) {
  common::reflect::Instance effect = getEffect(hostInterface, pluginClass);
  // An empty instance becomes a null pointer, which callers must expect; otherwise they own the
  // effect.
  return effect ? effect.releaseAs<effect::IEffect>() : nullptr;
}

}  // namespace ploven::host
