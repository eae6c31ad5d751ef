#pragma once

#include <source_location>
#include <string>

#include "ploven/common/utils/Exceptions.h"

namespace ploven::common::reflect {

// An operation called through its declaration with an argument that does not fit its
// parameter type, or with the wrong number of arguments. The operation itself did not run.
class ArgumentRefused : public utils::InvalidArgument {
 public:
  explicit ArgumentRefused(const std::string& message = "",
                           std::source_location where = std::source_location::current())
      : utils::InvalidArgument(message, where) {}
};

}  // namespace ploven::common::reflect
