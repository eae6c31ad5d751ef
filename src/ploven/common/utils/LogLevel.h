#pragma once

#include <cstdint>
#include <limits>
#include <string_view>

namespace ploven::common::utils {

// Severity of a log record; a logger passes a record when its level is at least the
// logger's threshold. ALL and OFF are thresholds only.
enum class LogLevel : int32_t {
  ALL = std::numeric_limits<int32_t>::min(),
  FINEST = 300,
  FINER = 400,
  FINE = 500,
  CONFIG = 700,
  INFO = 800,
  WARNING = 900,
  SEVERE = 1000,
  OFF = std::numeric_limits<int32_t>::max(),
};

constexpr std::string_view levelName(LogLevel level) {
  switch (level) {
    case LogLevel::ALL: return "ALL";
    case LogLevel::FINEST: return "FINEST";
    case LogLevel::FINER: return "FINER";
    case LogLevel::FINE: return "FINE";
    case LogLevel::CONFIG: return "CONFIG";
    case LogLevel::INFO: return "INFO";
    case LogLevel::WARNING: return "WARNING";
    case LogLevel::SEVERE: return "SEVERE";
    case LogLevel::OFF: return "OFF";
  }
  return "LEVEL";
}

}  // namespace ploven::common::utils
