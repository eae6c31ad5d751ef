#pragma once

#include "ploven/common/reflect/Record.h"

namespace ploven::plugin::opt::thread {

// Marks a plugin class that may run on worker threads.
struct MultiThreading {

  // The kind's description: simple name, members and their defaults.
  static const common::reflect::RecordKind& recordKind();
  // Reads every member of a record of this kind (attached in code or read from overrides).
  static MultiThreading from(const common::reflect::Record& record);
  // The value of one member, for records attached in code.
  common::reflect::Value member(const std::string& memberName) const;
};

}  // namespace ploven::plugin::opt::thread
