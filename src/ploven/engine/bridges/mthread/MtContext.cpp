/*
 * Settles the worker count on first use and caches it; a usable property value takes precedence
 * over the figure derived from processors and memory.
 */
#include "ploven/engine/bridges/mthread/MtContext.h"

#include <algorithm>

#include "ploven/common/utils/Debug.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "ploven/common/utils/PropertyTable.h"
#include "ploven/engine/utils/IntegerText.h"

namespace ploven::engine::bridges::mthread {

int32_t MtContext::getNbThreads() {
  const int32_t cached = m_nbThreads.load(std::memory_order_relaxed);
  if (cached >= 1) {
    return cached;
  }
  const int32_t computed = computeNbThreads();
  m_nbThreads.store(computed, std::memory_order_relaxed);
  return computed;
}

int32_t MtContext::computeNbThreads() const {
  if (const auto text = common::utils::PropertyTable::get("varnel.ploven.threads")) {
    try {
      const int32_t count = utils::IntegerText::parseInt32(*text);
      // A number below 1 drops through to the computed count without a warning; text that fails to
      // parse is warned about and then does the same.
      if (count >= 1) {
        return count;
      }
    } catch (const common::utils::NumberFormat&) {
      common::utils::Debug::warn(common::utils::Caller{"ploven::engine::bridges::mthread::MtContext", "getNbThreads"},
                                 "Illegal value for property varnel.ploven.threads: {0}", {*text});
    }
  }
  const int64_t processors = m_limits.availableProcessors();
  // One worker per 10 MiB above a reserve of 96 MiB.
  const int64_t memoryCap =
      std::max<int64_t>(1, common::utils::divide<int64_t>((m_limits.maxMemory() >> 20) - 96, 10));
  // With 8 processors and 136 MiB, memoryCap is (136 - 96) / 10 = 4, so 4 workers result. Taking
  // the minimum with processors also keeps the value within int32_t.
  return static_cast<int32_t>(std::max<int64_t>(1, std::min(processors, memoryCap)));
}

}  // namespace ploven::engine::bridges::mthread
