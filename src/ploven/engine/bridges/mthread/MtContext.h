#pragma once

#include <atomic>
#include <cstdint>

#include "ploven/engine/bridges/mthread/ProcessLimits.h"
#include "ploven/plugin/opt/thread/IMtContext.h"

namespace ploven::engine::bridges::mthread {

// The framework's thread context: decides once how many worker threads the framework may use,
// from "varnel.ploven.threads" or from the processors and memory of the process.
class MtContext final : public plugin::opt::thread::IMtContext {
 public:
  explicit MtContext(ProcessLimits limits = {}) : m_limits(limits) {}

  // The cached count, computed on the first call.
  int32_t getNbThreads() override;
  bool isMultiCore() override { return getNbThreads() > 1; }

 private:
  int32_t computeNbThreads() const;

  ProcessLimits m_limits;
  // 0 until computed. No lock: two first callers may both compute, and either result is kept.
  std::atomic<int32_t> m_nbThreads{0};
};

}  // namespace ploven::engine::bridges::mthread
