#pragma once

#include <cstdint>

namespace veltra::callback {

// The calling thread's floating-point control and status registers. The library computes in one
// environment of its own, whatever the host has set (a rounding mode, flush-to-zero,
// denormals-are-zero, unmasked exceptions), so its output bits never depend on the caller. The host
// gets its own environment back, sticky flags included, on every return, and has it in force while
// its callback runs.
class FloatEnvironment final {
 public:
  FloatEnvironment() = delete;

  // The registers as they stand: MXCSR on x86-64; FPCR and FPSR on aarch64.
  struct State {
#if defined(__x86_64__)
    uint32_t mxcsr;
#elif defined(__aarch64__)
    uint64_t fpcr;
    uint64_t fpsr;
#else
#error "the floating-point environment is handled on x86-64 and aarch64 only"
#endif
    bool operator==(const State&) const = default;
  };

  // The library's environment: round to nearest, every exception masked, subnormals kept as IEEE
  // (no flush-to-zero, no denormals-are-zero), no flag raised.
  static State library() noexcept;
  static State current() noexcept;
  static void install(const State& state) noexcept;
  // Whether `state` computes as the library's environment does (the flags do not matter).
  static bool computesAsLibrary(const State& state) noexcept;

  // Holds the library's environment from construction to destruction, then puts the caller's back
  // exactly as it was. One is active per thread at a time; a host callback that calls the library
  // again opens an inner one, which ends before the outer resumes.
  class LibraryScope final {
   public:
    LibraryScope() noexcept;
    ~LibraryScope();
    LibraryScope(const LibraryScope&) = delete;
    LibraryScope& operator=(const LibraryScope&) = delete;

   private:
    friend class FloatEnvironment;
    State m_host;
    LibraryScope* m_outer;
  };

  // Inside a LibraryScope, the host's environment for the scope's duration (the host's callback),
  // and the library's again after it. What the callback leaves there (flags it raised, modes it
  // set) stays the host's and is what the host gets back. Outside any LibraryScope it does nothing.
  class HostScope final {
   public:
    HostScope() noexcept;
    ~HostScope();
    HostScope(const HostScope&) = delete;
    HostScope& operator=(const HostScope&) = delete;

   private:
    LibraryScope* m_library;
  };

 private:
  // Switches from `leaving` (the caller's) to the library's, writing only when it computes
  // differently; and back, writing only when something changed.
  static void enterLibrary(State& leaving) noexcept;
  static void leaveLibrary(const State& returning) noexcept;
};

}  // namespace veltra::callback
