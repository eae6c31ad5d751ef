/*
 * Describes Channels as a record kind with no members, so a record of it carries no data and its
 * presence is the whole message.
 */
#include "ploven/plugin/opt/spec/Channels.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::opt::spec {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& Channels::recordKind() {
  static const RecordKind kind("ploven::plugin::opt::spec::Channels", {});
  return kind;
}

Channels Channels::from(const Record& record) {
  (void)record;
  return Channels{};
}

// With no members declared, every name is rejected, whatever it is.
Value Channels::member(const std::string& memberName) const {
  throw common::utils::InvalidArgument("No member " + memberName + " in Channels");
}

}  // namespace ploven::plugin::opt::spec
