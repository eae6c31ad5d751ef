/*
 * Makes the engine once and gives every later caller the same object. The lock covers its making,
 * not what callers do with the reference.
 */
#include "ploven/host/EngineResolver.h"

#include <exception>
#include <memory>
#include <mutex>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/utils/ExceptionText.h"

namespace ploven::host {

ploven::engine::Engine& EngineResolver::getEngine() {
  static std::mutex lock;
  static std::unique_ptr<ploven::engine::Engine> held;
  std::lock_guard<std::mutex> guard(lock);
  if (!held) {
    try {
      // Assigned only after the constructor succeeds, so a failure leaves held empty.
      held = std::make_unique<ploven::engine::Engine>();
    } catch (...) {
      std::throw_with_nested(common::utils::InvalidState(ploven::engine::utils::ExceptionText::of(std::current_exception())));
    }
  }
  return *held;
}

}  // namespace ploven::host
