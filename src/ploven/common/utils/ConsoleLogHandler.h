#pragma once

#include <mutex>

#include "ploven/common/utils/LogHandler.h"

namespace ploven::common::utils {

// The root logger's default handler: one line per record on standard error, as
// "LEVEL [logger] class.method: message", then the exception's message if one is attached.
class ConsoleLogHandler final : public LogHandler {
 public:
  void publish(const LogRecord& record) override;

 private:
  std::mutex m_lock;
};

}  // namespace ploven::common::utils
