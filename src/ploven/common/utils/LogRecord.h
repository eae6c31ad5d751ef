#pragma once

#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "ploven/common/utils/LogLevel.h"

namespace ploven::common::utils {

// One event handed to a logger's handlers. A record carries either parameter texts for the
// "{0}"-style placeholders of its message or one attached exception, never both.
struct LogRecord final {
  LogLevel level = LogLevel::INFO;
  std::string loggerName;
  // Qualified name of the calling class ("ns::Class") and its operation; empty when unknown.
  std::string sourceClass;
  std::string sourceMethod;
  // Absent when an exception without a message was logged as the message.
  std::optional<std::string> message;
  std::vector<std::string> parameters;
  std::exception_ptr thrown;

  // The message with "{n}" replaced by parameter n; placeholders without a parameter and
  // every other brace are kept as they stand. An absent message gives "null".
  std::string formattedMessage() const;
};

// The message an exception carries: what() of a std::exception, absent when that is empty,
// when the object thrown is not a std::exception, or when there is no exception.
std::optional<std::string> exceptionMessage(const std::exception_ptr& thrown);

}  // namespace ploven::common::utils
