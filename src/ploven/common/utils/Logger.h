#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "ploven/common/utils/LogHandler.h"
#include "ploven/common/utils/LogLevel.h"
#include "ploven/common/utils/LogRecord.h"

namespace ploven::common::utils {

// A named logger. Loggers form a tree by namespace: the parent of "a::b::c" is "a::b", the
// parent of "a" is the root (named ""). A logger without a threshold of its own uses its
// parent's; the root's starts at INFO. A passed record goes to the logger's handlers and then,
// unless switched off, to its ancestors' handlers. The root starts with one console handler.
// Loggers are created on first request and live for the whole process.
class Logger final {
 public:
  Logger(const Logger&) = delete;
  Logger& operator=(const Logger&) = delete;

  static Logger& getLogger(std::string_view name);
  static Logger& root();

  const std::string& getName() const { return m_name; }
  // Null for the root.
  Logger* getParent() const { return m_parent; }

  // Absent: inherit the parent's threshold.
  void setLevel(std::optional<LogLevel> level);
  std::optional<LogLevel> getLevel() const;
  LogLevel effectiveLevel() const;
  // False when the level is below the effective threshold or the threshold is OFF.
  bool isLoggable(LogLevel level) const;

  void addHandler(std::shared_ptr<LogHandler> handler);
  void removeHandler(const std::shared_ptr<LogHandler>& handler);
  std::vector<std::shared_ptr<LogHandler>> getHandlers() const;
  void setUseParentHandlers(bool use);

  // Passes the record (whose level decides) to the handlers if the level is loggable.
  void log(const LogRecord& record) const;

 private:
  Logger(std::string name, Logger* parent) : m_name(std::move(name)), m_parent(parent) {}

  std::string m_name;
  Logger* m_parent;
  // Guarded by the registry lock.
  std::optional<LogLevel> m_level;
  std::vector<std::shared_ptr<LogHandler>> m_handlers;
  bool m_useParentHandlers = true;
};

}  // namespace ploven::common::utils
