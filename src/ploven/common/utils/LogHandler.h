#pragma once

#include "ploven/common/utils/LogRecord.h"

namespace ploven::common::utils {

// Receives the records a logger passes. Called from any thread that logs; an implementation
// that keeps state guards it itself.
class LogHandler {
 public:
  virtual ~LogHandler() = default;
  virtual void publish(const LogRecord& record) = 0;
};

}  // namespace ploven::common::utils
