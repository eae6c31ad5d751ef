#include "veltra/callback/EngineRegistry.h"

#include <mutex>
#include <utility>

#include "veltra/callback/VeltraEngine.h"

namespace veltra::callback {

int64_t EngineRegistry::add(std::shared_ptr<VeltraEngine> record) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  // Every increment happens under the exclusive lock, so the next value is known before the
  // insertion that may fail, and is committed only after it.
  const int64_t handle = m_handleCounter.load() + 1;
  m_engines.emplace(handle, std::move(record));
  m_handleCounter.store(handle);
  return handle;
}

std::shared_ptr<VeltraEngine> EngineRegistry::find(int64_t handle) const {
  std::shared_lock<std::shared_mutex> guard(m_lock);
  auto found = m_engines.find(handle);
  return found == m_engines.end() ? nullptr : found->second;
}

std::shared_ptr<VeltraEngine> EngineRegistry::remove(int64_t handle) {
  std::unique_lock<std::shared_mutex> guard(m_lock);
  auto found = m_engines.find(handle);
  if (found == m_engines.end()) {
    return nullptr;
  }
  std::shared_ptr<VeltraEngine> record = std::move(found->second);
  m_engines.erase(found);
  return record;
}

}  // namespace veltra::callback
