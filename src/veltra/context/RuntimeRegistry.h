#pragma once

#include <cstdint>
#include <mutex>
#include <unordered_map>

#include "veltra.h"

namespace veltra::context {

// The live runtimes and contexts of the process. The pointers handed to the host are not
// addresses but tagged serial numbers, looked up here under one lock: a stale, foreign or
// misused value finds no entry and is refused, and no value is ever dereferenced. A serial is
// never issued twice, so a stale value cannot become valid again, and entries are erased when
// their object ends, so memory does not grow with each create/teardown cycle. A thread is known
// by a key of its own that no later thread gets (the platform's thread ids are reused), and a
// thread that ends without detaching has its contexts retired as it ends. None of this is on
// the audio path.
class RuntimeRegistry final {
 public:
  static RuntimeRegistry& instance();

  int32_t createRuntime(veltra_Runtime** runtime, veltra_ThreadContext** thread);
  int32_t attachThread(veltra_Runtime* runtime, veltra_ThreadContext** thread);
  int32_t detachThread(veltra_ThreadContext* thread);
  veltra_ThreadContext* currentThread(veltra_Runtime* runtime);
  int32_t tearDownRuntime(veltra_ThreadContext* thread);

  // Live runtimes and contexts; both are 0 again once every runtime is torn down.
  std::size_t liveRuntimes();
  std::size_t liveContexts();

  // Drops the contexts of the thread with this key in every runtime; called as the thread ends.
  void retireThread(uint64_t thread);

 private:
  struct Runtime {
    // Key of an attached thread to the value of its context.
    std::unordered_map<uint64_t, uintptr_t> threads;
  };
  struct Context {
    uintptr_t runtime;
    uint64_t thread;
  };

  RuntimeRegistry() = default;

  veltra_ThreadContext* attachLocked(uintptr_t runtime, Runtime& entry);
  // The context's entry when it is live and belongs to the calling thread, else null.
  const Context* ownedByCaller(const veltra_ThreadContext* thread) const;
  // The next serial, or 0 when the serials that fit in a handle are used up.
  uint64_t nextSerial();

  std::mutex m_lock;
  std::unordered_map<uintptr_t, Runtime> m_runtimes;
  std::unordered_map<uintptr_t, Context> m_contexts;
  uint64_t m_lastSerial = 0;
};

}  // namespace veltra::context
