#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <unordered_map>

#include "veltra.h"

// The runtime and per-thread context objects behind the opaque C types. A context names one
// attached thread of one runtime; the engine functions take it first but never read it.
struct veltra_ThreadContext final {
  veltra_Runtime* runtime = nullptr;
  std::thread::id thread;
};

struct veltra_Runtime final {
  std::unordered_map<std::thread::id, std::unique_ptr<veltra_ThreadContext>> threads;
};

namespace veltra::context {

// The live runtimes and contexts of the process. Hosts hand pointers back to us, so every
// pointer is looked up among the live objects before it is used: a stale or foreign pointer is
// refused, never dereferenced. One lock guards everything; none of this is on the audio path.
class RuntimeRegistry final {
 public:
  static RuntimeRegistry& instance();

  int32_t createRuntime(veltra_Runtime** runtime, veltra_ThreadContext** thread);
  int32_t attachThread(veltra_Runtime* runtime, veltra_ThreadContext** thread);
  int32_t detachThread(veltra_ThreadContext* thread);
  veltra_ThreadContext* currentThread(veltra_Runtime* runtime);
  int32_t tearDownRuntime(veltra_ThreadContext* thread);

 private:
  RuntimeRegistry() = default;

  veltra_ThreadContext* attachLocked(veltra_Runtime* runtime);
  bool ownedByCaller(const veltra_ThreadContext* thread) const;

  std::mutex m_lock;
  std::unordered_map<const veltra_Runtime*, std::unique_ptr<veltra_Runtime>> m_runtimes;
  // Every live context, to its runtime; the contexts themselves are owned by their runtime.
  std::unordered_map<const veltra_ThreadContext*, veltra_Runtime*> m_contexts;
};

}  // namespace veltra::context
