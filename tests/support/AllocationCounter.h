#pragma once

#include <cstddef>

namespace testing_support {

// Counts global operator new calls made on the current thread while an instance is alive.
// Tests wrap steady-state processing in one and expect a count of zero.
class AllocationCounter final {
 public:
  AllocationCounter();
  ~AllocationCounter();
  AllocationCounter(const AllocationCounter&) = delete;
  AllocationCounter& operator=(const AllocationCounter&) = delete;

  std::size_t count() const;
  void reset();
};

}  // namespace testing_support
