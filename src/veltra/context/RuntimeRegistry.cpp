#include "veltra/context/RuntimeRegistry.h"

#include <atomic>
#include <limits>

namespace veltra::context {

namespace {

// A handle is (serial << 4) | tag. The tags are odd, so no handle equals the address of an
// aligned object, and they differ, so a runtime passed as a context (or back) is refused.
constexpr unsigned tagBits = 4;
constexpr uintptr_t runtimeTag = 0x5;
constexpr uintptr_t contextTag = 0xB;
constexpr uint64_t maxSerial = std::numeric_limits<uintptr_t>::max() >> tagBits;

uintptr_t encode(uint64_t serial, uintptr_t tag) { return (static_cast<uintptr_t>(serial) << tagBits) | tag; }

uintptr_t valueOf(const veltra_Runtime* runtime) { return reinterpret_cast<uintptr_t>(runtime); }
uintptr_t valueOf(const veltra_ThreadContext* thread) { return reinterpret_cast<uintptr_t>(thread); }
veltra_Runtime* runtimeHandle(uintptr_t value) { return reinterpret_cast<veltra_Runtime*>(value); }
veltra_ThreadContext* contextHandle(uintptr_t value) { return reinterpret_cast<veltra_ThreadContext*>(value); }

// The calling thread's key: 0 until it first attaches, then a value no other thread ever gets.
thread_local uint64_t t_threadKey = 0;
thread_local bool t_threadEnded = false;
std::atomic<uint64_t> g_lastThreadKey{0};

// Lives as long as its thread's storage: its end retires the contexts the thread still holds,
// so they are refused from then on and never reach a later thread.
struct ThreadToken {
  uint64_t key = 0;
  ~ThreadToken() {
    t_threadEnded = true;
    RuntimeRegistry::instance().retireThread(key);
  }
};
thread_local ThreadToken t_token;

// The key of the calling thread, made (and tied to the thread's end) on first need.
uint64_t ownThreadKey() {
  if (t_threadKey == 0) {
    t_threadKey = ++g_lastThreadKey;
    if (!t_threadEnded) {
      // The first use of the token constructs it for this thread and schedules its end. A
      // thread that attaches only after its token has ended (from a destructor of its own
      // that runs later) keeps such a context until its runtime is torn down.
      t_token.key = t_threadKey;
    }
  }
  return t_threadKey;
}

}  // namespace

RuntimeRegistry& RuntimeRegistry::instance() {
  // Never destroyed: a host may tear down its runtime from a static destructor of its own.
  static RuntimeRegistry* registry = new RuntimeRegistry();
  return *registry;
}

uint64_t RuntimeRegistry::nextSerial() {
  // Refusing once the serials run out keeps every handle unique; with 64-bit pointers that
  // takes 2^60 creations.
  if (m_lastSerial >= maxSerial) {
    return 0;
  }
  return ++m_lastSerial;
}

int32_t RuntimeRegistry::createRuntime(veltra_Runtime** runtime, veltra_ThreadContext** thread) {
  if (runtime != nullptr) {
    *runtime = nullptr;
  }
  if (thread != nullptr) {
    *thread = nullptr;
  }
  if (runtime == nullptr || thread == nullptr) {
    return VELTRA_CONTEXT_INVALID;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  const uint64_t serial = nextSerial();
  if (serial == 0) {
    return VELTRA_CONTEXT_NO_MEMORY;
  }
  const uintptr_t value = encode(serial, runtimeTag);
  Runtime& entry = m_runtimes[value];
  try {
    veltra_ThreadContext* context = attachLocked(value, entry);
    if (context == nullptr) {
      m_runtimes.erase(value);
      return VELTRA_CONTEXT_NO_MEMORY;
    }
    *thread = context;
  } catch (...) {
    m_runtimes.erase(value);
    throw;
  }
  *runtime = runtimeHandle(value);
  return VELTRA_CONTEXT_OK;
}

int32_t RuntimeRegistry::attachThread(veltra_Runtime* runtime, veltra_ThreadContext** thread) {
  if (thread != nullptr) {
    *thread = nullptr;
  }
  if (thread == nullptr) {
    return VELTRA_CONTEXT_INVALID;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = m_runtimes.find(valueOf(runtime));
  if (found == m_runtimes.end()) {
    return VELTRA_CONTEXT_INVALID;
  }
  veltra_ThreadContext* context = attachLocked(found->first, found->second);
  if (context == nullptr) {
    return VELTRA_CONTEXT_NO_MEMORY;
  }
  *thread = context;
  return VELTRA_CONTEXT_OK;
}

// The calling thread's context in the runtime, made when it has none; null when the serials
// are used up.
veltra_ThreadContext* RuntimeRegistry::attachLocked(uintptr_t runtime, Runtime& entry) {
  const uint64_t self = ownThreadKey();
  auto found = entry.threads.find(self);
  if (found != entry.threads.end()) {
    return contextHandle(found->second);
  }
  const uint64_t serial = nextSerial();
  if (serial == 0) {
    return nullptr;
  }
  const uintptr_t value = encode(serial, contextTag);
  m_contexts.emplace(value, Context{runtime, self});
  try {
    entry.threads.emplace(self, value);
  } catch (...) {
    m_contexts.erase(value);
    throw;
  }
  return contextHandle(value);
}

const RuntimeRegistry::Context* RuntimeRegistry::ownedByCaller(const veltra_ThreadContext* thread) const {
  auto found = m_contexts.find(valueOf(thread));
  // A thread that never attached has key 0, which no context carries.
  if (found == m_contexts.end() || found->second.thread != t_threadKey) {
    return nullptr;
  }
  return &found->second;
}

int32_t RuntimeRegistry::detachThread(veltra_ThreadContext* thread) {
  std::lock_guard<std::mutex> guard(m_lock);
  const Context* context = ownedByCaller(thread);
  if (context == nullptr) {
    return VELTRA_CONTEXT_INVALID;
  }
  // A context is live only while its runtime is, so the runtime's entry exists.
  m_runtimes.at(context->runtime).threads.erase(context->thread);
  m_contexts.erase(valueOf(thread));
  return VELTRA_CONTEXT_OK;
}

veltra_ThreadContext* RuntimeRegistry::currentThread(veltra_Runtime* runtime) {
  std::lock_guard<std::mutex> guard(m_lock);
  auto found = m_runtimes.find(valueOf(runtime));
  if (found == m_runtimes.end()) {
    return nullptr;
  }
  auto attached = found->second.threads.find(t_threadKey);
  return attached == found->second.threads.end() ? nullptr : contextHandle(attached->second);
}

int32_t RuntimeRegistry::tearDownRuntime(veltra_ThreadContext* thread) {
  std::lock_guard<std::mutex> guard(m_lock);
  const Context* context = ownedByCaller(thread);
  if (context == nullptr) {
    return VELTRA_CONTEXT_INVALID;
  }
  const uintptr_t runtime = context->runtime;
  auto found = m_runtimes.find(runtime);
  for (const auto& [id, value] : found->second.threads) {
    m_contexts.erase(value);
  }
  m_runtimes.erase(found);
  return VELTRA_CONTEXT_OK;
}

void RuntimeRegistry::retireThread(uint64_t thread) {
  if (thread == 0) {
    return;
  }
  std::lock_guard<std::mutex> guard(m_lock);
  for (auto& [value, runtime] : m_runtimes) {
    auto attached = runtime.threads.find(thread);
    if (attached != runtime.threads.end()) {
      m_contexts.erase(attached->second);
      runtime.threads.erase(attached);
    }
  }
}

std::size_t RuntimeRegistry::liveRuntimes() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_runtimes.size();
}

std::size_t RuntimeRegistry::liveContexts() {
  std::lock_guard<std::mutex> guard(m_lock);
  return m_contexts.size();
}

}  // namespace veltra::context
