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

}  // namespace ploven::common::utils
