#pragma once

#include <mutex>
#include <string>

namespace ploven::common::utils {

// A named lock. Components lock on the object itself (it meets the Lockable requirements);
// the name only shows in its text form.
class Monitor final {
 public:
  explicit Monitor(std::string name) : m_name(std::move(name)) {}
  Monitor(const Monitor&) = delete;
  Monitor& operator=(const Monitor&) = delete;

  const std::string& getName() const { return m_name; }
  const std::string& toString() const { return m_name; }

  void lock() { m_mutex.lock(); }
  void unlock() { m_mutex.unlock(); }
  bool try_lock() { return m_mutex.try_lock(); }

 private:
  const std::string m_name;
  // Recursive so that the holder may re-enter a locked section, as a monitor allows.
  std::recursive_mutex m_mutex;
};

}  // namespace ploven::common::utils
