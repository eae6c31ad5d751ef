/*
 * Keeps the process-wide tree of loggers and routes records through it. getLogger creates a logger
 * together with its missing ancestors, so parent links are complete from the start and never
 * change. Thresholds and handlers are found by walking those links upwards under the registry
 * lock. That lock is not recursive, so code holding it must use the members directly and not the
 * locking methods.
 */
#include "ploven/common/utils/Logger.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "ploven/common/utils/ConsoleLogHandler.h"

namespace ploven::common::utils {

namespace {

// One lock for the tree: creation, thresholds and handler lists. Handlers are called
// outside it, so a handler may log again.
struct Registry {
  std::mutex lock;
  // Loggers are held by pointer and never erased, so returned references and parent links stay
  // valid.
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers;
};

Registry& registry() {
  // Never destroyed: records may still be logged while static objects are torn down.
  static Registry* instance = new Registry();
  return *instance;
}

// "a::b" gives "a", and "a" gives "", the root, so repeated calls always end there.
std::string_view parentName(std::string_view name) {
  const std::size_t separator = name.rfind("::");
  return separator == std::string_view::npos ? std::string_view() : name.substr(0, separator);
}

}  // namespace

Logger& Logger::root() { return getLogger(""); }

Logger& Logger::getLogger(std::string_view name) {
  Registry& reg = registry();
  std::lock_guard<std::mutex> guard(reg.lock);
  // Create the missing ancestors first, root outwards.
  std::vector<std::string_view> missing;
  std::string_view current = name;
  Logger* found = nullptr;
  // For "a::b::c" with only the root present, this collects "a::b::c", "a::b" and "a" and stops
  // with found at the root. If the root is missing too, found stays null and becomes the root's
  // parent.
  while (true) {
    auto it = reg.loggers.find(current);
    if (it != reg.loggers.end()) {
      found = it->second.get();
      break;
    }
    missing.push_back(current);
    if (current.empty()) {
      break;
    }
    current = parentName(current);
  }
  for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
    std::unique_ptr<Logger> logger(new Logger(std::string(*it), found));
    // Set before the root enters the map, and directly, because setLevel and addHandler would lock
    // the registry again.
    if (it->empty()) {
      logger->m_level = LogLevel::INFO;
      logger->m_handlers.push_back(std::make_shared<ConsoleLogHandler>());
    }
    found = logger.get();
    reg.loggers.emplace(std::string(*it), std::move(logger));
  }
  return *found;
}

void Logger::setLevel(std::optional<LogLevel> level) {
  std::lock_guard<std::mutex> guard(registry().lock);
  m_level = level;
}

std::optional<LogLevel> Logger::getLevel() const {
  std::lock_guard<std::mutex> guard(registry().lock);
  return m_level;
}

LogLevel Logger::effectiveLevel() const {
  std::lock_guard<std::mutex> guard(registry().lock);
  for (const Logger* logger = this; logger != nullptr; logger = logger->m_parent) {
    if (logger->m_level) {
      return *logger->m_level;
    }
  }
  return LogLevel::INFO;
}

bool Logger::isLoggable(LogLevel level) const {
  const LogLevel threshold = effectiveLevel();
  // OFF is tested separately, since a record whose own level is OFF would otherwise reach that
  // threshold.
  return threshold != LogLevel::OFF && static_cast<int32_t>(level) >= static_cast<int32_t>(threshold);
}

void Logger::addHandler(std::shared_ptr<LogHandler> handler) {
  if (!handler) {
    return;
  }
  std::lock_guard<std::mutex> guard(registry().lock);
  m_handlers.push_back(std::move(handler));
}

void Logger::removeHandler(const std::shared_ptr<LogHandler>& handler) {
  std::lock_guard<std::mutex> guard(registry().lock);
  // Compares pointers and drops every occurrence, so a handler added twice is gone after one call.
  m_handlers.erase(std::remove(m_handlers.begin(), m_handlers.end(), handler), m_handlers.end());
}

std::vector<std::shared_ptr<LogHandler>> Logger::getHandlers() const {
  std::lock_guard<std::mutex> guard(registry().lock);
  return m_handlers;
}

void Logger::setUseParentHandlers(bool use) {
  std::lock_guard<std::mutex> guard(registry().lock);
  m_useParentHandlers = use;
}

void Logger::log(const LogRecord& record) const {
  if (!isLoggable(record.level)) {
    return;
  }
  // The copied shared pointers keep each handler alive during publish, even if another thread
  // removes it meanwhile.
  std::vector<std::shared_ptr<LogHandler>> targets;
  {
    std::lock_guard<std::mutex> guard(registry().lock);
    // Ancestors contribute handlers only; their thresholds are not checked again. A handler
    // registered at two levels receives the record twice.
    for (const Logger* logger = this; logger != nullptr; logger = logger->m_parent) {
      targets.insert(targets.end(), logger->m_handlers.begin(), logger->m_handlers.end());
      if (!logger->m_useParentHandlers) {
        break;
      }
    }
  }
  for (const auto& handler : targets) {
    handler->publish(record);
  }
}

}  // namespace ploven::common::utils
