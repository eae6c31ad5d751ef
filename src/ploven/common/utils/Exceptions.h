#pragma once

#include <source_location>
#include <stdexcept>
#include <string>

// The failure kinds of the library. Each carries the fixed English message of the place that
// raises it (often none); the C boundary catches them all.
namespace ploven::common::utils {

// Where a failure was raised. Many failures carry no message; for those the raising function
// is what tells a host developer which check failed, in the report at the C boundary.
class RaisedAt {
 public:
  explicit RaisedAt(std::source_location where) : m_where(where) {}
  const std::source_location& where() const { return m_where; }

 private:
  std::source_location m_where;
};

// A bad argument from a caller.
class InvalidArgument : public std::invalid_argument, public RaisedAt {
 public:
  explicit InvalidArgument(const std::string& message = "",
                           std::source_location where = std::source_location::current())
      : std::invalid_argument(message), RaisedAt(where) {}
};

// An operation called in a state that does not allow it.
class InvalidState : public std::logic_error, public RaisedAt {
 public:
  explicit InvalidState(const std::string& message = "",
                        std::source_location where = std::source_location::current())
      : std::logic_error(message), RaisedAt(where) {}
};

// An index or a count outside the bounds of an array or a buffer.
class OutOfRange : public std::out_of_range, public RaisedAt {
 public:
  explicit OutOfRange(const std::string& message = "",
                      std::source_location where = std::source_location::current())
      : std::out_of_range(message), RaisedAt(where) {}
};

// Integer arithmetic that has no result, such as a division by zero.
class ArithmeticError : public std::domain_error, public RaisedAt {
 public:
  explicit ArithmeticError(const std::string& message = "",
                           std::source_location where = std::source_location::current())
      : std::domain_error(message), RaisedAt(where) {}
};

// A required object that is absent.
class NullReference : public std::logic_error, public RaisedAt {
 public:
  explicit NullReference(const std::string& message = "",
                         std::source_location where = std::source_location::current())
      : std::logic_error(message), RaisedAt(where) {}
};

// An operation that a type does not support.
class Unsupported : public std::logic_error, public RaisedAt {
 public:
  explicit Unsupported(const std::string& message = "",
                       std::source_location where = std::source_location::current())
      : std::logic_error(message), RaisedAt(where) {}
};

// A value of one type used where another type is required.
class TypeMismatch : public std::logic_error, public RaisedAt {
 public:
  explicit TypeMismatch(const std::string& message = "",
                        std::source_location where = std::source_location::current())
      : std::logic_error(message), RaisedAt(where) {}
};

// Text that is not a number of the required form.
class NumberFormat : public InvalidArgument {
 public:
  explicit NumberFormat(const std::string& message = "",
                        std::source_location where = std::source_location::current())
      : InvalidArgument(message, where) {}
};

// A failure of the surroundings at run time: a missing configuration value, a failed read.
class RuntimeFailure : public std::runtime_error, public RaisedAt {
 public:
  explicit RuntimeFailure(const std::string& message = "",
                          std::source_location where = std::source_location::current())
      : std::runtime_error(message), RaisedAt(where) {}
};

// A failed read or write of a byte stream.
class IoFailure : public RuntimeFailure {
 public:
  explicit IoFailure(const std::string& message = "",
                     std::source_location where = std::source_location::current())
      : RuntimeFailure(message, where) {}
};

// A type or class that was asked for by name and is not known.
class TypeNotFound : public RuntimeFailure {
 public:
  explicit TypeNotFound(const std::string& message = "",
                        std::source_location where = std::source_location::current())
      : RuntimeFailure(message, where) {}
};

// A class that cannot have instances (no factory without arguments).
class InstantiationFailure : public std::logic_error, public RaisedAt {
 public:
  explicit InstantiationFailure(const std::string& message = "",
                                std::source_location where = std::source_location::current())
      : std::logic_error(message), RaisedAt(where) {}
};

}  // namespace ploven::common::utils
