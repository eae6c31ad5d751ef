#pragma once

#include "ploven/common/reflect/Record.h"

namespace ploven::plugin::opt::spec {

// Marks a plugin class whose channel layout is fixed; a reducer is then never chosen for it.
struct Channels {

  // The kind's description: simple name, members and their defaults.
  static const common::reflect::RecordKind& recordKind();
  // Reads every member of a record of this kind (attached in code or read from overrides).
  static Channels from(const common::reflect::Record& record);
  // The value of one member, for records attached in code.
  common::reflect::Value member(const std::string& memberName) const;
};

}  // namespace ploven::plugin::opt::spec
