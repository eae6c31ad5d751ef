/*
 * Converts between Description and generic records: recordKind() declares the single text member,
 * from() reads it, and member() returns it by name. The kind is built on the first call and shared
 * afterwards.
 */
#include "ploven/plugin/opt/doc/Description.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::opt::doc {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& Description::recordKind() {
  static const RecordKind kind("ploven::plugin::opt::doc::Description", {
      MemberDecl{"value", &Type::textType(), Value::ofText("")}});
  return kind;
}

Description Description::from(const Record& record) {
  return Description{record.get("value").asText()};
}

Value Description::member(const std::string& memberName) const {
  if (memberName == "value") {
    return Value::ofText(value);
  }
  // Names are compared exactly, so "Value" with a capital ends here too.
  throw common::utils::InvalidArgument("No member " + memberName + " in Description");
}

}  // namespace ploven::plugin::opt::doc
