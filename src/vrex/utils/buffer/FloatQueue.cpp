/*
 * Moves floats through a ring in runs that stop at the physical end of the storage. Both
 * operations check their arguments and the fill level before changing a member, then advance their
 * own index. The separate size is what tells a full queue from an empty one, since head equals
 * tail in both.
 */
#include "vrex/utils/buffer/FloatQueue.h"

#include <algorithm>
#include <cstddef>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::buffer {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::InvalidState;
using ploven::common::utils::OutOfRange;

FloatQueue::FloatQueue(int32_t capacity) : m_capacity(capacity) {
  if (capacity < 0) {
    throw InvalidArgument();
  }
  m_data.assign(static_cast<std::size_t>(capacity), 0.0f);
}

void FloatQueue::pushArray(std::span<const float> source, int32_t count) {
  // A negative count would shrink the queue without moving anything.
  if (count < 0 || static_cast<std::size_t>(count) > source.size()) {
    throw OutOfRange();
  }
  // Widened to 64 bits so that the sum cannot overflow before it is compared.
  if (static_cast<int64_t>(m_size) + count > m_capacity) {
    throw InvalidState("Buffer overflow");
  }
  m_size += count;
  int32_t done = 0;
  while (done < count) {
    // With capacity 8, tail 6 and count 5, the first pass copies 2 floats and wraps the tail to 0,
    // the second copies 3 and leaves it at 3. With capacity 0 only a count of 0 gets here, so the
    // modulo is never reached.
    const int32_t n = std::min(count - done, m_capacity - m_tail);
    std::copy_n(source.begin() + done, n, m_data.begin() + m_tail);
    m_tail = (m_tail + n) % m_capacity;
    done += n;
  }
}

void FloatQueue::popArray(std::span<float> destination, int32_t offset, int32_t count) {
  if (offset < 0 || count < 0 || static_cast<std::size_t>(offset) + static_cast<std::size_t>(count) > destination.size()) {
    throw OutOfRange();
  }
  if (count > m_size) {
    throw InvalidState("Buffer underflow");
  }
  m_size -= count;
  int32_t done = 0;
  while (done < count) {
    const int32_t n = std::min(count - done, m_capacity - m_head);
    std::copy_n(m_data.begin() + m_head, n, destination.begin() + offset + done);
    m_head = (m_head + n) % m_capacity;
    done += n;
  }
}

std::string FloatQueue::toString() const {
  return "FloatQueue{capacity=" + std::to_string(m_capacity) + ",size=" + std::to_string(m_size) + "}";
}

}  // namespace vrex::utils::buffer
