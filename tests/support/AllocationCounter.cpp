/*
 * Replaces the global new and delete operators of the program it is linked into, so that tests can
 * count allocations. The forms of new lead to two helpers, which count only while a counter is
 * alive on the calling thread.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace {
// A depth instead of a flag keeps counting on when an inner counter ends before an outer one. Both
// values belong to one thread, so allocations elsewhere don't disturb a test.
thread_local int t_depth = 0;
thread_local std::size_t t_count = 0;

void* allocate(std::size_t size) {
  if (t_depth > 0) {
    ++t_count;
  }
  // malloc(0) may return null, which would look like a failure, so one byte is requested.
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}

void* allocateAligned(std::size_t size, std::align_val_t align) {
  if (t_depth > 0) {
    ++t_count;
  }
  std::size_t a = static_cast<std::size_t>(align);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc expects: 20 bytes at
  // alignment 16 become (20 + 15) / 16 * 16 = 32.
  std::size_t rounded = (size + a - 1) / a * a;
  void* p = std::aligned_alloc(a, rounded == 0 ? a : rounded);
  if (p == nullptr) {
    throw std::bad_alloc();
  }
  return p;
}
}  // namespace

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
// This form must not throw, so the helper's bad_alloc becomes a null result.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new(std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
void* operator new[](std::size_t size, std::align_val_t align) { return allocateAligned(size, align); }
// free accepts memory from both malloc and aligned_alloc, so the sized and aligned forms can
// ignore their extra arguments.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }

namespace testing_support {

AllocationCounter::AllocationCounter() {
  ++t_depth;
  t_count = 0;
}
AllocationCounter::~AllocationCounter() { --t_depth; }
std::size_t AllocationCounter::count() const { return t_count; }
void AllocationCounter::reset() { t_count = 0; }

}  // namespace testing_support
