#pragma once

#include <concepts>
#include <cstddef>
#include <exception>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "ploven/common/utils/LogLevel.h"

namespace ploven::common::utils {

// Who logs: the qualified class name ("ns::Class") and the operation. There is no stack to
// inspect, so callers name themselves; an empty Caller{} means unknown.
struct Caller {
  std::string className;
  std::string methodName;
};

// One parameter of a log call, kept as its text form, or an exception kept as itself.
// Absent values (nullptr, a null C string, a null exception) read "null".
class LogArg final {
 public:
  LogArg(std::nullptr_t) {}
  LogArg(const char* text) : m_text(text == nullptr ? std::optional<std::string>() : std::string(text)) {}
  LogArg(std::string_view text) : m_text(std::string(text)) {}
  LogArg(const std::string& text) : m_text(text) {}
  LogArg(char c) : m_text(std::string(1, c)) {}
  LogArg(bool flag) : m_text(flag ? "true" : "false") {}
  LogArg(std::exception_ptr exception);

  template <typename T>
    requires(std::is_arithmetic_v<T> && !std::same_as<T, bool> && !std::same_as<T, char>)
  LogArg(T number) : m_text(numberText(number)) {}

  // Values with a text form of their own.
  template <typename T>
    requires requires(const T& v) {
      { v.toString() } -> std::convertible_to<std::string>;
    }
  LogArg(const T& value) : m_text(std::string(value.toString())) {}

  bool isException() const { return static_cast<bool>(m_exception); }
  const std::exception_ptr& exception() const { return m_exception; }
  // "null" for an absent value.
  std::string text() const { return m_text.value_or("null"); }

 private:
  static std::string numberText(long long value);
  static std::string numberText(unsigned long long value);
  static std::string numberText(double value);
  static std::string numberText(float value);
  template <typename T>
  static std::string numberText(T value) {
    if constexpr (std::is_floating_point_v<T>) {
      return numberText(static_cast<double>(value));
    } else if constexpr (std::is_signed_v<T>) {
      return numberText(static_cast<long long>(value));
    } else {
      return numberText(static_cast<unsigned long long>(value));
    }
  }

  std::optional<std::string> m_text;
  std::exception_ptr m_exception;
};

// The process-wide diagnostic facility: warnings and errors that the system reports without
// failing. Records go to the logger named after the caller's namespace (the facility's own
// namespace when the caller is unknown) and carry the caller's class and operation. Messages
// keep their "{0}"-style placeholders; the logger's handlers fill them. Calls are serialised
// process-wide; they look up a logger and allocate, so they serve rare events only.
class Debug final {
 public:
  Debug() = delete;

  static void log(LogLevel level, const Caller& caller, std::string_view message,
                  std::initializer_list<LogArg> args = {});
  static void warn(const Caller& caller, std::string_view message, std::initializer_list<LogArg> args = {});
  static void error(const Caller& caller, std::string_view message, std::initializer_list<LogArg> args = {});
  // Severe, with the exception's own message as the message and the exception attached.
  static void error(const Caller& caller, std::exception_ptr exception);

  static const std::string& ownClassName();
  static const std::string& ownNamespace();

  // Whether a value of the "Debug" key asks for consistency checks: present and not "false"
  // in any case.
  static bool asksForChecks(const std::optional<std::string>& value);

 private:
  static void emit(LogLevel level, const Caller& caller, std::optional<std::string> message,
                   std::initializer_list<LogArg> args);
};

}  // namespace ploven::common::utils
