/*
 * Turns each logging call into a LogRecord and passes it to the logger named after the caller's
 * namespace. The public calls all end in emit, which copies the argument texts, works out logger
 * and source from the Caller, checks the threshold and only then fills the record. One lazily
 * built state holds the facility's own names and the lock that emit keeps until the handlers
 * return. Building that state also reads the "Debug" property, so the property counts only if it
 * is set before the first call that needs the state.
 */
#include "ploven/common/utils/Debug.h"

#include <charconv>
#include <mutex>
#include <vector>

#include "ploven/common/utils/ConsistencyChecks.h"
#include "ploven/common/utils/LogRecord.h"
#include "ploven/common/utils/Logger.h"
#include "ploven/common/utils/PropertyTable.h"

namespace ploven::common::utils {

namespace {

constexpr std::string_view separator = "::";

struct State {
  std::string ownClassName;
  std::string ownNamespace;
  // Recursive: a handler that logs again from inside a record must not deadlock.
  std::recursive_mutex lock;
};

State& state() {
  // Function-local static: initialised exactly once, even when several threads log first
  // at the same time. Never destroyed, so logging stays usable during shutdown.
  static State* instance = [] {
    auto* s = new State();
    s->ownClassName = "ploven::common::utils::Debug";
    const std::size_t end = s->ownClassName.rfind(separator);
    s->ownNamespace = end == std::string::npos ? std::string() : s->ownClassName.substr(0, end);
    // Runs inside the initialiser of the static, so nothing called here may come back to state():
    // re-entering that initialisation is undefined behaviour.
    if (Debug::asksForChecks(PropertyTable::get("Debug"))) {
      ConsistencyChecks::requestDefaultOn();
    }
    return s;
  }();
  return *instance;
}

template <typename Number>
std::string charsOf(Number value) {
  // The shortest round-trip form of a double takes at most 24 characters and a 64-bit integer at
  // most 20, so the conversion cannot run out of room and result.ec needs no check.
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof(buffer), value);
  return std::string(buffer, result.ptr);
}

}  // namespace

// A null exception leaves the text absent, so it reads "null" and isException() is false. A real
// exception without a message reads "exception".
LogArg::LogArg(std::exception_ptr exception) : m_exception(std::move(exception)) {
  if (m_exception) {
    m_text = exceptionMessage(m_exception).value_or("exception");
  }
}

std::string LogArg::numberText(long long value) { return charsOf(value); }
std::string LogArg::numberText(unsigned long long value) { return charsOf(value); }
std::string LogArg::numberText(double value) { return charsOf(value); }
// Floats stay floats here: 0.1f gives "0.1", while widening it to double first would print the
// extra digits of the nearest double.
std::string LogArg::numberText(float value) { return charsOf(value); }

const std::string& Debug::ownClassName() { return state().ownClassName; }

const std::string& Debug::ownNamespace() { return state().ownNamespace; }

// A present value of any other length asks for checks, so "no" and "0" do too, while "FALSE" does
// not.
bool Debug::asksForChecks(const std::optional<std::string>& value) {
  if (!value) {
    return false;
  }
  constexpr std::string_view no = "false";
  if (value->size() != no.size()) {
    return true;
  }
  for (std::size_t i = 0; i < no.size(); ++i) {
    char c = (*value)[i];
    if (c >= 'A' && c <= 'Z') {
      c = static_cast<char>(c - 'A' + 'a');
    }
    if (c != no[i]) {
      return true;
    }
  }
  return false;
}

void Debug::log(LogLevel level, const Caller& caller, std::string_view message,
                std::initializer_list<LogArg> args) {
  emit(level, caller, std::string(message), args);
}

void Debug::warn(const Caller& caller, std::string_view message, std::initializer_list<LogArg> args) {
  emit(LogLevel::WARNING, caller, std::string(message), args);
}

void Debug::error(const Caller& caller, std::string_view message, std::initializer_list<LogArg> args) {
  emit(LogLevel::SEVERE, caller, std::string(message), args);
}

void Debug::error(const Caller& caller, std::exception_ptr exception) {
  // The message must be read before the exception is moved into the argument. It stays absent for
  // an exception without one, which LogRecord formats as "null".
  std::optional<std::string> message = exceptionMessage(exception);
  emit(LogLevel::SEVERE, caller, std::move(message), {LogArg(std::move(exception))});
}

void Debug::emit(LogLevel level, const Caller& caller, std::optional<std::string> message,
                 std::initializer_list<LogArg> args) {
  State& s = state();
  // Held through logger.log() below, so a handler must not wait for another thread that logs
  // through Debug.
  std::lock_guard<std::recursive_mutex> guard(s.lock);

  std::vector<std::string> texts;
  texts.reserve(args.size());
  for (const LogArg& arg : args) {
    texts.push_back(arg.text());
  }

  // The facility's own frames are never the caller; a caller without a namespace cannot
  // name a logger, so both fall back to the facility's own namespace.
  std::string loggerName = s.ownNamespace;
  std::string sourceClass;
  std::string sourceMethod;
  const std::string& cls = caller.className;
  // A prefix test: every class name that starts with the facility's own name counts as its own,
  // nested classes included.
  if (!cls.empty() && cls.compare(0, s.ownClassName.size(), s.ownClassName) != 0) {
    // "a::b::C" logs to "a::b". A plain "C" has no separator, so its class and method are left out
    // of the record as well.
    const std::size_t end = cls.rfind(separator);
    if (end != std::string::npos) {
      sourceClass = cls;
      sourceMethod = caller.methodName;
      loggerName = cls.substr(0, end);
    }
  }

  Logger& logger = Logger::getLogger(loggerName);
  if (!logger.isLoggable(level)) {
    return;
  }
  LogRecord record;
  record.level = level;
  record.loggerName = std::move(loggerName);
  record.sourceClass = std::move(sourceClass);
  record.sourceMethod = std::move(sourceMethod);
  record.message = std::move(message);
  // A lone exception is attached and the parameters stay empty, so a "{0}" in its message is kept
  // as it stands. Among several arguments an exception is passed as text only.
  if (args.size() == 1 && args.begin()->isException()) {
    record.thrown = args.begin()->exception();
  } else {
    record.parameters = std::move(texts);
  }
  logger.log(record);
}

}  // namespace ploven::common::utils
