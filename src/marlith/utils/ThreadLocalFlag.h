#pragma once

#include <cstddef>

namespace marlith::utils {

// An on/off flag with a value of its own on every thread; a thread that never set it reads
// the default. A new thread never inherits the value of the thread that started it.
// get() never allocates; the first set() on a thread may.
class ThreadLocalFlag final {
 public:
  explicit ThreadLocalFlag(bool defaultValue);
  ThreadLocalFlag(const ThreadLocalFlag&) = delete;
  ThreadLocalFlag& operator=(const ThreadLocalFlag&) = delete;

  bool get() const;
  // Turns the flag on for the calling thread.
  void set();
  // Gives the calling thread the value `on`; a value equal to the default is kept as "none".
  void set(bool on);

 private:
  // Index of this flag's slot in every thread's table; never reused.
  std::size_t m_id;
  bool m_defaultValue;
};

}  // namespace marlith::utils
