#pragma once

#include <stdexcept>
#include <string>

// The failure kinds of the library. Each carries the fixed English message of the place that
// raises it (often none); the C boundary catches them all.
namespace ploven::common::utils {

// A bad argument from a caller.
class InvalidArgument : public std::invalid_argument {
 public:
  explicit InvalidArgument(const std::string& message = "") : std::invalid_argument(message) {}
};

// An operation called in a state that does not allow it.
class InvalidState : public std::logic_error {
 public:
  explicit InvalidState(const std::string& message = "") : std::logic_error(message) {}
};

// An index or a count outside the bounds of an array or a buffer.
class OutOfRange : public std::out_of_range {
 public:
  explicit OutOfRange(const std::string& message = "") : std::out_of_range(message) {}
};

// Integer arithmetic that has no result, such as a division by zero.
class ArithmeticError : public std::domain_error {
 public:
  explicit ArithmeticError(const std::string& message = "") : std::domain_error(message) {}
};

// A required object that is absent.
class NullReference : public std::logic_error {
 public:
  explicit NullReference(const std::string& message = "") : std::logic_error(message) {}
};

// An operation that a type does not support.
class Unsupported : public std::logic_error {
 public:
  explicit Unsupported(const std::string& message = "") : std::logic_error(message) {}
};

// A value of one type used where another type is required.
class TypeMismatch : public std::logic_error {
 public:
  explicit TypeMismatch(const std::string& message = "") : std::logic_error(message) {}
};

// Text that is not a number of the required form.
class NumberFormat : public InvalidArgument {
 public:
  explicit NumberFormat(const std::string& message = "") : InvalidArgument(message) {}
};

// A failure of the surroundings at run time: a missing configuration value, a failed read.
class RuntimeFailure : public std::runtime_error {
 public:
  explicit RuntimeFailure(const std::string& message = "") : std::runtime_error(message) {}
};

// A failed read or write of a byte stream.
class IoFailure : public RuntimeFailure {
 public:
  explicit IoFailure(const std::string& message = "") : RuntimeFailure(message) {}
};

// A type or class that was asked for by name and is not known.
class TypeNotFound : public RuntimeFailure {
 public:
  explicit TypeNotFound(const std::string& message = "") : RuntimeFailure(message) {}
};

// A class that cannot have instances (no factory without arguments).
class InstantiationFailure : public std::logic_error {
 public:
  explicit InstantiationFailure(const std::string& message = "") : std::logic_error(message) {}
};

}  // namespace ploven::common::utils
