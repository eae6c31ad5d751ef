#pragma once

#include <cstdint>
#include "ploven/common/reflect/Record.h"

namespace ploven::plugin::param {

// Position of a parameter in the host's parameter list.
struct Order {
  int32_t value;

  // The kind's description: simple name, members and their defaults.
  static const common::reflect::RecordKind& recordKind();
  // Reads every member of a record of this kind (attached in code or read from overrides).
  static Order from(const common::reflect::Record& record);
  // The value of one member, for records attached in code.
  common::reflect::Value member(const std::string& memberName) const;
};

}  // namespace ploven::plugin::param
