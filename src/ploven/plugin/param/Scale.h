#pragma once

#include <cstdint>
#include "ploven/plugin/param/ScaleType.h"
#include "ploven/common/reflect/Record.h"

namespace ploven::plugin::param {

// The scale on which a host shows a parameter; the framework never reads it.
struct Scale {
  ScaleType value;
  int32_t steps = 10;

  // The kind's description: simple name, members and their defaults.
  static const common::reflect::RecordKind& recordKind();
  // Reads every member of a record of this kind (attached in code or read from overrides).
  static Scale from(const common::reflect::Record& record);
  // The value of one member, for records attached in code.
  common::reflect::Value member(const std::string& memberName) const;
};

}  // namespace ploven::plugin::param
