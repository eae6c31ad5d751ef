#pragma once

#include "ploven/common/reflect/Record.h"

namespace ploven::plugin::param {

// Names the IParameterTransform class that turns host units into plugin values.
struct Transform {
  // A declared class that implements IParameterTransform.
  const common::reflect::Type* value = nullptr;

  // The kind's description: simple name, members and their defaults.
  static const common::reflect::RecordKind& recordKind();
  // Reads every member of a record of this kind (attached in code or read from overrides).
  static Transform from(const common::reflect::Record& record);
  // The value of one member, for records attached in code.
  common::reflect::Value member(const std::string& memberName) const;
};

}  // namespace ploven::plugin::param
