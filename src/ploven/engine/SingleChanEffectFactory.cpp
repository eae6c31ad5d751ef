/*
 * Each call pairs a newly made plugin instance with the stored settings and leaves building the
 * bridge to PluginsImpl::newConverter.
 */
#include "ploven/engine/SingleChanEffectFactory.h"

#include "ploven/engine/PluginsImpl.h"

namespace ploven::engine {

common::reflect::Instance SingleChanEffectFactory::createEffect() {
  return PluginsImpl::newConverter(m_bridgeKind, m_hostInterface, m_pluginClass.newInstance(), m_properties,
                                   m_multiThreading, m_context, m_tryMultiThreading);
}

}  // namespace ploven::engine
