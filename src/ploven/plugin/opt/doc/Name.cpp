/*
 * Converts between Name and generic records through one text member, which recordKind() declares,
 * from() reads and member() hands back.
 */
#include "ploven/plugin/opt/doc/Name.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::opt::doc {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& Name::recordKind() {
  static const RecordKind kind("ploven::plugin::opt::doc::Name", {
      MemberDecl{"value", &Type::textType(), std::nullopt}});
  return kind;
}

Name Name::from(const Record& record) {
  return Name{record.get("value").asText()};
}

Value Name::member(const std::string& memberName) const {
  if (memberName == "value") {
    return Value::ofText(value);
  }
  throw common::utils::InvalidArgument("No member " + memberName + " in Name");
}

}  // namespace ploven::plugin::opt::doc
