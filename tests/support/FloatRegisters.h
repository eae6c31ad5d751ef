#pragma once

#include <cfenv>
#include <cstdint>

// The calling thread's floating-point registers read and set directly, for tests that play a host
// with an environment of its own: rounding, traps and flags through <cfenv>, flush-to-zero and
// denormals-are-zero (which <cfenv> cannot reach) through the registers.
namespace testing_support {

struct FloatRegisters {
#if defined(__x86_64__)
  uint32_t mxcsr = 0;
  uint16_t x87Control = 0;
  uint16_t x87Status = 0;
#elif defined(__aarch64__)
  uint64_t fpcr = 0;
  uint64_t fpsr = 0;
#endif
  bool operator==(const FloatRegisters&) const = default;

  static FloatRegisters read() {
    FloatRegisters r;
#if defined(__x86_64__)
    asm volatile("stmxcsr %0" : "=m"(r.mxcsr) : : "memory");
    asm volatile("fnstcw %0" : "=m"(r.x87Control) : : "memory");
    asm volatile("fnstsw %0" : "=m"(r.x87Status) : : "memory");
#elif defined(__aarch64__)
    asm volatile("mrs %0, fpcr" : "=r"(r.fpcr) : : "memory");
    asm volatile("mrs %0, fpsr" : "=r"(r.fpsr) : : "memory");
#endif
    return r;
  }

  // Flush-to-zero (results) and denormals-are-zero (operands). aarch64 has one bit for both.
  static void setFlushing(bool flushToZero, bool denormalsAreZero) {
#if defined(__x86_64__)
    uint32_t mxcsr = 0;
    asm volatile("stmxcsr %0" : "=m"(mxcsr) : : "memory");
    mxcsr = (mxcsr & ~0x8040u) | (flushToZero ? 0x8000u : 0u) | (denormalsAreZero ? 0x40u : 0u);
    asm volatile("ldmxcsr %0" : : "m"(mxcsr) : "memory");
#elif defined(__aarch64__)
    uint64_t fpcr = 0;
    asm volatile("mrs %0, fpcr" : "=r"(fpcr) : : "memory");
    fpcr = (fpcr & ~(uint64_t{1} << 24)) | (flushToZero || denormalsAreZero ? uint64_t{1} << 24 : 0u);
    asm volatile("msr fpcr, %0" : : "r"(fpcr) : "memory");
#endif
  }

  bool flushes() const {
#if defined(__x86_64__)
    return (mxcsr & 0x8040u) != 0;
#elif defined(__aarch64__)
    return (fpcr & (uint64_t{1} << 24)) != 0;
#endif
  }
};

}  // namespace testing_support
