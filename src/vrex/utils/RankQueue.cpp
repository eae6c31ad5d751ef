/*
 * Sizes the two bit levels and raises the queue's errors.
 */
#include "vrex/utils/RankQueue.h"

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils {

RankQueue::RankQueue(int capacity) : m_capacity(capacity) {
  if (capacity < 0) {
    throw ploven::common::utils::InvalidArgument("negative queue capacity");
  }
  // Both levels round up: capacity 4097 needs 65 words, and those need 2 summary words.
  const auto words = (static_cast<std::size_t>(capacity) + 63u) / 64u;
  m_bits.assign(words, 0u);
  m_summary.assign((words + 63u) / 64u, 0u);
}

void RankQueue::throwEmpty() { throw ploven::common::utils::InvalidState(); }

}  // namespace vrex::utils
