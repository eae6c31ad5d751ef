#pragma once

#include <exception>
#include <string>
#include <utility>

#include "veltra/callback/FloatEnvironment.h"

namespace veltra::callback {

// The one place where failures stop on their way to the host: no exception may unwind into C.
// Every exported function runs its body through `call`, which catches everything, prints it
// to standard error and returns the function's documented failure value. The body runs in the
// library's floating-point environment, and the host's comes back on every return.
class BoundaryGuard final {
 public:
  BoundaryGuard() = delete;

  template <typename Result, typename Body>
  static Result call(const char* function, const char* operation, Result failure, Body&& body) noexcept {
    return call(function, operation, failure, [] { return std::string(); }, std::forward<Body>(body));
  }

  // As above; `subject` names what the call worked on (the engine, its settings) and runs only
  // when there is a failure to report.
  template <typename Result, typename Subject, typename Body>
  static Result call(const char* function, const char* operation, Result failure, Subject&& subject,
                     Body&& body) noexcept {
    const FloatEnvironment::LibraryScope environment;
    try {
      return std::forward<Body>(body)();
    } catch (...) {
      const std::exception_ptr caught = std::current_exception();
      std::string what;
      try {
        what = std::forward<Subject>(subject)();
      } catch (...) {
        // The report goes out without the subject.
      }
      report(function, operation, what, caught);
      return failure;
    }
  }

  // Prints "<function> failed on <subject>: <cause>", one "Caused by: <cause>" line per nested
  // failure, then where the failure stopped. A cause is the message, or the kind of failure in
  // words when there is none, followed by the raising function, its source line and the type.
  static void report(const char* function, const char* operation, const std::string& subject,
                     const std::exception_ptr& failure) noexcept;

  // The cause part of a report line for one failure.
  static std::string describe(const std::exception& failure);
};

}  // namespace veltra::callback
