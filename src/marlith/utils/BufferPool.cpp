/*
 * Recycles float buffers by exact length. getFreeList finds or creates the list for a length,
 * removeOrCreate takes a buffer from it or allocates one, and FreeList::add takes it back. Only
 * new buffers are zeroed; a recycled one keeps its old contents. The real-time flag matters when a
 * list is created, not afterwards.
 */
#include "marlith/utils/BufferPool.h"

#include <limits>
#include <utility>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::utils {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::InvalidState;

std::string BufferPool::IntRef::toString() const { return "IntRef [value=" + std::to_string(value) + "]"; }

std::vector<float> BufferPool::FreeList::removeFirst() {
  if (m_count == 0) {
    throw InvalidState();
  }
  std::vector<float> first = std::move(m_slots[m_head]);
  m_head = (m_head + 1) % m_slots.size();
  --m_count;
  return first;
}

void BufferPool::FreeList::add(std::vector<float> buffer) {
  // Also true for a list without slots, so the modulo below never divides by zero.
  if (m_count == m_slots.size()) {
    // Full: unroll the ring into a larger one, oldest first.
    std::vector<std::vector<float>> grown(m_slots.empty() ? kInitialBuffers : 2 * m_slots.size());
    for (std::size_t i = 0; i < m_count; ++i) {
      grown[i] = std::move(m_slots[(m_head + i) % m_slots.size()]);
    }
    m_slots = std::move(grown);
    m_head = 0;
  }
  m_slots[(m_head + m_count) % m_slots.size()] = std::move(buffer);
  ++m_count;
}

std::vector<float> BufferPool::newBuffer(int32_t size) {
  if (size < 0) {
    throw InvalidArgument();
  }
  return std::vector<float>(static_cast<std::size_t>(size), 0.0f);
}

BufferPool::FreeList BufferPool::initialList(int32_t size) {
  FreeList list;
  if (GlobalSettings::realtimeFlag.get()) {
    // The first add creates kInitialBuffers slots, so these six fill the ring exactly; a seventh
    // buffer would double it to 12.
    for (int i = 0; i < kInitialBuffers; ++i) {
      list.add(newBuffer(size));
    }
  }
  return list;
}

std::vector<float> BufferPool::removeOrCreate(FreeList& list, int32_t size) {
  if (list.empty()) {
    return newBuffer(size);
  }
  std::vector<float> buffer = list.removeFirst();
  // add accepts any length, so a buffer given back to the wrong list is noticed only here, after
  // it has left the list.
  if (buffer.size() != static_cast<std::size_t>(size)) {
    throw InvalidState();
  }
  return buffer;
}

BufferPool::FreeList& BufferPool::getFreeList(int32_t size) {
  m_probe.value = size;
  auto found = m_lists.find(m_probe);
  if (found != m_lists.end()) {
    return found->second;
  }
  FreeList& list = m_lists.emplace(IntRef(size), initialList(size)).first->second;
  // Neighbours are made only alongside a new list: asking for 512 also creates 511 and 513, but a
  // later request for 513 returns early above and adds no 514.
  if (GlobalSettings::realtimeFlag.get()) {
    // Lengths often drift by one sample between calls (fractional hops); have those ready too.
    if (size >= 1 && !m_lists.contains(IntRef(size - 1))) {
      m_lists.emplace(IntRef(size - 1), initialList(size - 1));
    }
    if (size < std::numeric_limits<int32_t>::max() && !m_lists.contains(IntRef(size + 1))) {
      m_lists.emplace(IntRef(size + 1), initialList(size + 1));
    }
  }
  return list;
}

}  // namespace marlith::utils
