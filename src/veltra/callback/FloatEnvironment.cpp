#include "veltra/callback/FloatEnvironment.h"

namespace veltra::callback {

namespace {

#if defined(__x86_64__)
// MXCSR: flags in bits 0-5, DAZ 6, masks 7-12, rounding 13-14, FTZ 15. The library's is the
// power-on value: all masked, to nearest, no flush, no flag.
constexpr uint32_t kMxcsrFlags = 0x3fu;
constexpr uint32_t kLibraryMxcsr = 0x1f80u;
#elif defined(__aarch64__)
// FPCR zero: to nearest, no trap enabled, no flush-to-zero, no default NaN, IEEE half precision.
constexpr uint64_t kLibraryFpcr = 0;
#endif

// The scope whose host environment a callback gets.
//
// The switches stay out of line: a call to another file is a point the compiler moves no float
// arithmetic across, so nothing of the library's runs before the switch or of the host's after.
thread_local FloatEnvironment::LibraryScope* t_active = nullptr;

}  // namespace

FloatEnvironment::State FloatEnvironment::library() noexcept {
#if defined(__x86_64__)
  return State{kLibraryMxcsr};
#elif defined(__aarch64__)
  return State{kLibraryFpcr, 0};
#endif
}

FloatEnvironment::State FloatEnvironment::current() noexcept {
  State state{};
#if defined(__x86_64__)
  asm volatile("stmxcsr %0" : "=m"(state.mxcsr) : : "memory");
#elif defined(__aarch64__)
  asm volatile("mrs %0, fpcr" : "=r"(state.fpcr) : : "memory");
  asm volatile("mrs %0, fpsr" : "=r"(state.fpsr) : : "memory");
#endif
  return state;
}

void FloatEnvironment::install(const State& state) noexcept {
#if defined(__x86_64__)
  asm volatile("ldmxcsr %0" : : "m"(state.mxcsr) : "memory");
#elif defined(__aarch64__)
  asm volatile("msr fpcr, %0" : : "r"(state.fpcr) : "memory");
  asm volatile("msr fpsr, %0" : : "r"(state.fpsr) : "memory");
#endif
}

bool FloatEnvironment::computesAsLibrary(const State& state) noexcept {
#if defined(__x86_64__)
  return (state.mxcsr & ~kMxcsrFlags) == kLibraryMxcsr;
#elif defined(__aarch64__)
  return state.fpcr == kLibraryFpcr;
#endif
}

void FloatEnvironment::enterLibrary(State& leaving) noexcept {
  leaving = current();
  if (!computesAsLibrary(leaving)) {
    install(library());
  }
}

void FloatEnvironment::leaveLibrary(const State& returning) noexcept {
  if (!(current() == returning)) {
    install(returning);
  }
}

FloatEnvironment::LibraryScope::LibraryScope() noexcept : m_host{}, m_outer(t_active) {
  enterLibrary(m_host);
  t_active = this;
}

FloatEnvironment::LibraryScope::~LibraryScope() {
  t_active = m_outer;
  leaveLibrary(m_host);
}

FloatEnvironment::HostScope::HostScope() noexcept : m_library(t_active) {
  if (m_library != nullptr) {
    leaveLibrary(m_library->m_host);
  }
}

FloatEnvironment::HostScope::~HostScope() {
  if (m_library != nullptr) {
    enterLibrary(m_library->m_host);
  }
}

}  // namespace veltra::callback
