/*
 * Describes MultiThreading as a record kind without members: from() ignores the record's content
 * and returns an empty struct, so only the presence of a record tells anything.
 */
#include "ploven/plugin/opt/thread/MultiThreading.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::opt::thread {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& MultiThreading::recordKind() {
  static const RecordKind kind("ploven::plugin::opt::thread::MultiThreading", {});
  return kind;
}

MultiThreading MultiThreading::from(const Record& record) {
  (void)record;
  return MultiThreading{};
}

// Throws for every name, as the kind declares no members.
Value MultiThreading::member(const std::string& memberName) const {
  throw common::utils::InvalidArgument("No member " + memberName + " in MultiThreading");
}

}  // namespace ploven::plugin::opt::thread
