#pragma once

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/Instance.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/engine/bridges/mthread/MtContext.h"
#include "ploven/engine/storage/StorageImpl.h"
#include "ploven/host/IEngine.h"

namespace ploven::engine {

// The framework engine, one per process: its thread context and its store.
class Engine final : public host::IEngine {
 public:
  explicit Engine(bridges::mthread::ProcessLimits limits = {}) : m_mtContext(limits) {}

  // A new effect of that host shape around a new plugin of that class, or empty.
  common::reflect::Instance getStaticPlugin(const common::reflect::InterfaceDecl& hostInterface,
                                            const common::reflect::ClassDecl& pluginClass);

  bridges::mthread::MtContext& mtContext() { return m_mtContext; }
  storage::StorageImpl& storage() { return m_storage; }

 private:
  bridges::mthread::MtContext m_mtContext;
  storage::StorageImpl m_storage;
};

}  // namespace ploven::engine
