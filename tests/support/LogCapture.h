#pragma once

#include <memory>
#include <mutex>
#include <vector>

#include "ploven/common/utils/LogHandler.h"
#include "ploven/common/utils/Logger.h"

namespace testing_support {

// Collects every record that reaches the root logger while an instance is alive, in place of
// the root's own handlers (so tests stay quiet). Header-only: only tests that log link it.
// Include it only in tests that link the ploven component.
class LogCapture final {
 public:
  LogCapture() : m_handler(std::make_shared<Handler>()) {
    auto& root = ploven::common::utils::Logger::root();
    m_saved = root.getHandlers();
    for (const auto& handler : m_saved) {
      root.removeHandler(handler);
    }
    root.addHandler(m_handler);
  }

  ~LogCapture() {
    auto& root = ploven::common::utils::Logger::root();
    root.removeHandler(m_handler);
    for (const auto& handler : m_saved) {
      root.addHandler(handler);
    }
  }

  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<ploven::common::utils::LogRecord> records() const {
    std::lock_guard<std::mutex> guard(m_handler->lock);
    return m_handler->records;
  }

  void clear() {
    std::lock_guard<std::mutex> guard(m_handler->lock);
    m_handler->records.clear();
  }

 private:
  struct Handler final : ploven::common::utils::LogHandler {
    void publish(const ploven::common::utils::LogRecord& record) override {
      std::lock_guard<std::mutex> guard(lock);
      records.push_back(record);
    }
    mutable std::mutex lock;
    std::vector<ploven::common::utils::LogRecord> records;
  };

  std::shared_ptr<Handler> m_handler;
  std::vector<std::shared_ptr<ploven::common::utils::LogHandler>> m_saved;
};

}  // namespace testing_support
