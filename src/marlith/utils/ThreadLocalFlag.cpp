/*
 * Each flag takes the next index from one atomic counter, and each thread keeps its own byte table
 * addressed by that index, so reading a flag takes no lock.
 */
#include "marlith/utils/ThreadLocalFlag.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace marlith::utils {

namespace {

constexpr int8_t kNone = -1;

std::atomic<std::size_t> nextId{0};

// The calling thread's values, indexed by flag id: kNone, 0 or 1.
std::vector<int8_t>& threadValues() {
  thread_local std::vector<int8_t> values;
  return values;
}

}  // namespace

ThreadLocalFlag::ThreadLocalFlag(bool defaultValue) : m_id(nextId.fetch_add(1)), m_defaultValue(defaultValue) {}

bool ThreadLocalFlag::get() const {
  const std::vector<int8_t>& values = threadValues();
  if (m_id >= values.size() || values[m_id] == kNone) {
    return m_defaultValue;
  }
  return values[m_id] != 0;
}

void ThreadLocalFlag::set() { set(true); }

void ThreadLocalFlag::set(bool on) {
  std::vector<int8_t>& values = threadValues();
  if (m_id >= values.size()) {
    if (on == m_defaultValue) {
      return;
    }
    // Slots gained by growing start as kNone, so flags with lower ids that this thread never set
    // still read their own defaults.
    values.resize(m_id + 1, kNone);
  }
  values[m_id] = on == m_defaultValue ? kNone : static_cast<int8_t>(on ? 1 : 0);
}

}  // namespace marlith::utils
