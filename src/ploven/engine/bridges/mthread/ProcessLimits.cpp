/*
 * Asks the operating system for processor and memory bounds, falling back step by step when a
 * query fails or sets no limit.
 */
#include "ploven/engine/bridges/mthread/ProcessLimits.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#include <limits>
#include <thread>

namespace ploven::engine::bridges::mthread {

int32_t ProcessLimits::platformProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  // Counts the CPUs the calling thread may run on, which can be fewer than the machine has.
  if (sched_getaffinity(0, sizeof set, &set) == 0) {
    const int count = CPU_COUNT(&set);
    if (count >= 1) {
      return count;
    }
  }
  const unsigned hardware = std::thread::hardware_concurrency();
  // hardware_concurrency() may return 0 when the number is unknown.
  return hardware >= 1 ? static_cast<int32_t>(hardware) : 1;
}

int64_t ProcessLimits::platformMaxMemory() {
  struct rlimit limit {};
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY &&
      limit.rlim_cur < static_cast<rlim_t>(std::numeric_limits<int64_t>::max())) {
    return static_cast<int64_t>(limit.rlim_cur);
  }
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  // Dividing the maximum by pageSize tests for overflow before the product is formed.
  if (pages > 0 && pageSize > 0 && pages < std::numeric_limits<int64_t>::max() / pageSize) {
    return static_cast<int64_t>(pages) * pageSize;
  }
  // With no known bound, the processor count alone decides in MtContext.
  return std::numeric_limits<int64_t>::max();
}

}  // namespace ploven::engine::bridges::mthread
