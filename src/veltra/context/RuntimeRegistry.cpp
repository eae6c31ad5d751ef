#include "veltra/context/RuntimeRegistry.h"

namespace veltra::context {

RuntimeRegistry& RuntimeRegistry::instance() {
  // Never destroyed: a host may tear down its runtime from a static destructor of its own.
  static RuntimeRegistry* registry = new RuntimeRegistry();
  return *registry;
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
  auto created = std::make_unique<veltra_Runtime>();
  veltra_Runtime* raw = created.get();
  m_runtimes.emplace(raw, std::move(created));
  try {
    *thread = attachLocked(raw);
  } catch (...) {
    m_runtimes.erase(raw);
    throw;
  }
  *runtime = raw;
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
  if (m_runtimes.find(runtime) == m_runtimes.end()) {
    return VELTRA_CONTEXT_INVALID;
  }
  *thread = attachLocked(runtime);
  return VELTRA_CONTEXT_OK;
}

veltra_ThreadContext* RuntimeRegistry::attachLocked(veltra_Runtime* runtime) {
  const std::thread::id self = std::this_thread::get_id();
  auto found = runtime->threads.find(self);
  if (found != runtime->threads.end()) {
    return found->second.get();
  }
  auto context = std::make_unique<veltra_ThreadContext>();
  context->runtime = runtime;
  context->thread = self;
  veltra_ThreadContext* raw = context.get();
  m_contexts.emplace(raw, runtime);
  try {
    runtime->threads.emplace(self, std::move(context));
  } catch (...) {
    m_contexts.erase(raw);
    throw;
  }
  return raw;
}

bool RuntimeRegistry::ownedByCaller(const veltra_ThreadContext* thread) const {
  auto found = m_contexts.find(thread);
  return found != m_contexts.end() && thread->thread == std::this_thread::get_id();
}

int32_t RuntimeRegistry::detachThread(veltra_ThreadContext* thread) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!ownedByCaller(thread)) {
    return VELTRA_CONTEXT_INVALID;
  }
  veltra_Runtime* runtime = thread->runtime;
  m_contexts.erase(thread);
  runtime->threads.erase(thread->thread);
  return VELTRA_CONTEXT_OK;
}

veltra_ThreadContext* RuntimeRegistry::currentThread(veltra_Runtime* runtime) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (m_runtimes.find(runtime) == m_runtimes.end()) {
    return nullptr;
  }
  auto found = runtime->threads.find(std::this_thread::get_id());
  return found == runtime->threads.end() ? nullptr : found->second.get();
}

int32_t RuntimeRegistry::tearDownRuntime(veltra_ThreadContext* thread) {
  std::lock_guard<std::mutex> guard(m_lock);
  if (!ownedByCaller(thread)) {
    return VELTRA_CONTEXT_INVALID;
  }
  veltra_Runtime* runtime = thread->runtime;
  for (const auto& [id, context] : runtime->threads) {
    m_contexts.erase(context.get());
  }
  // Destroys the runtime and every context it owns, the caller's included.
  m_runtimes.erase(runtime);
  return VELTRA_CONTEXT_OK;
}

}  // namespace veltra::context
