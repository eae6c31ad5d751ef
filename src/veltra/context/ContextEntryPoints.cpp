// The exported per-thread context entry points of include/veltra.h.
#include "veltra.h"
#include "veltra/callback/BoundaryGuard.h"
#include "veltra/context/RuntimeRegistry.h"

using veltra::callback::BoundaryGuard;
using veltra::context::RuntimeRegistry;

// Only allocation and locking can fail in here, so every failure reads as "no memory".
extern "C" {

// Also attaches the calling thread, so success fills both handles. With two valid pointers, a
// failure leaves both null; if either pointer is null the result is VELTRA_CONTEXT_INVALID.
int32_t veltra_createRuntime(veltra_Runtime** runtime, veltra_ThreadContext** thread) noexcept {
  return BoundaryGuard::call("veltra_createRuntime", "veltra::context::RuntimeRegistry::createRuntime",
                             int32_t{VELTRA_CONTEXT_NO_MEMORY},
                             [&] { return RuntimeRegistry::instance().createRuntime(runtime, thread); });
}

// Attaching a thread that is already attached hands back its existing context without using up a
// serial.
int32_t veltra_attachThread(veltra_Runtime* runtime, veltra_ThreadContext** thread) noexcept {
  return BoundaryGuard::call("veltra_attachThread", "veltra::context::RuntimeRegistry::attachThread",
                             int32_t{VELTRA_CONTEXT_NO_MEMORY},
                             [&] { return RuntimeRegistry::instance().attachThread(runtime, thread); });
}

// Works only on the thread that owns the context; any other thread, or a second detach, gets
// VELTRA_CONTEXT_INVALID. The runtime stays live even when its last thread detaches.
int32_t veltra_detachThread(veltra_ThreadContext* thread) noexcept {
  return BoundaryGuard::call("veltra_detachThread", "veltra::context::RuntimeRegistry::detachThread",
                             int32_t{VELTRA_CONTEXT_NO_MEMORY},
                             [&] { return RuntimeRegistry::instance().detachThread(thread); });
}

// Never attaches. Null can mean an unknown runtime, a calling thread that is not attached, or a
// failure inside the call.
veltra_ThreadContext* veltra_getCurrentThread(veltra_Runtime* runtime) noexcept {
  return BoundaryGuard::call("veltra_getCurrentThread", "veltra::context::RuntimeRegistry::currentThread",
                             static_cast<veltra_ThreadContext*>(nullptr),
                             [&] { return RuntimeRegistry::instance().currentThread(runtime); });
}

// Any attached thread may end the runtime through its own context. The contexts of all other
// threads attached to it become invalid at the same moment.
int32_t veltra_tearDownRuntime(veltra_ThreadContext* thread) noexcept {
  return BoundaryGuard::call("veltra_tearDownRuntime", "veltra::context::RuntimeRegistry::tearDownRuntime",
                             int32_t{VELTRA_CONTEXT_NO_MEMORY},
                             [&] { return RuntimeRegistry::instance().tearDownRuntime(thread); });
}

}  // extern "C"
