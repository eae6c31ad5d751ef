#pragma once

#include <limits>
#include "ploven/common/reflect/Record.h"

namespace ploven::plugin::param {

// Bounds of a parameter, compared as doubles; a NaN default means no default.
struct Range {
  double minValue = 0.0;
  double maxValue = 1.0;
  double defaultValue = std::numeric_limits<double>::quiet_NaN();

  // The kind's description: simple name, members and their defaults.
  static const common::reflect::RecordKind& recordKind();
  // Reads every member of a record of this kind (attached in code or read from overrides).
  static Range from(const common::reflect::Record& record);
  // The value of one member, for records attached in code.
  common::reflect::Value member(const std::string& memberName) const;
};

}  // namespace ploven::plugin::param
