#pragma once

#include <exception>
#include <string>

namespace ploven::engine::utils {

// The text form of a failure: its type's qualified name, then ": " and its message when it has
// one ("ploven::common::utils::InstantiationFailure: demo::Abstract").
class ExceptionText final {
 public:
  ExceptionText() = delete;
  static std::string of(const std::exception_ptr& failure);
};

}  // namespace ploven::engine::utils
