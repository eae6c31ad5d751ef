#pragma once

#include <exception>
#include <utility>

namespace veltra::callback {

// The one place where failures stop on their way to the host: no exception may unwind into C.
// Every exported function runs its body through `call`, which catches everything, prints it
// to standard error and returns the function's documented failure value.
class BoundaryGuard final {
 public:
  BoundaryGuard() = delete;

  template <typename Result, typename Body>
  static Result call(const char* function, const char* operation, Result failure, Body&& body) noexcept {
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      report(function, operation, std::current_exception());
      return failure;
    }
  }

  // Prints the failure as "<function>: <type>: <message>" with its causes and where it stopped.
  static void report(const char* function, const char* operation, const std::exception_ptr& failure) noexcept;
};

}  // namespace veltra::callback
