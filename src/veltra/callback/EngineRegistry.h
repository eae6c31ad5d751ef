#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <unordered_map>

namespace veltra::callback {

class VeltraEngine;

// The live engines by handle. Lookups from many threads share the lock; a lookup hands out
// shared ownership, so a concurrent removal never frees a record that a call is still using.
// Handles are 1, 2, 3 ... in registration order and never come back.
class EngineRegistry final {
 public:
  EngineRegistry() = default;
  EngineRegistry(const EngineRegistry&) = delete;
  EngineRegistry& operator=(const EngineRegistry&) = delete;

  // Stores the record under the next handle and returns it. The counter moves only once the
  // record is in, so a failed registration uses up no handle.
  int64_t add(std::shared_ptr<VeltraEngine> record);
  // The record, or null.
  std::shared_ptr<VeltraEngine> find(int64_t handle) const;
  // Takes the record out; null if there was none.
  std::shared_ptr<VeltraEngine> remove(int64_t handle);

 private:
  mutable std::shared_mutex m_lock;
  std::unordered_map<int64_t, std::shared_ptr<VeltraEngine>> m_engines;
  std::atomic<int64_t> m_handleCounter{0};
};

}  // namespace veltra::callback
