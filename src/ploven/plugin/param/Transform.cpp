/*
 * Converts between Transform and generic records through one member that holds a type, declared
 * without a default.
 */
#include "ploven/plugin/param/Transform.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::param {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& Transform::recordKind() {
  static const RecordKind kind("ploven::plugin::param::Transform", {
      MemberDecl{"value", &Type::typeType(), std::nullopt}});
  return kind;
}

Transform Transform::from(const Record& record) {
  // Only the address is kept, so the Type must outlive the Transform.
  return Transform{&record.get("value").asType()};
}

Value Transform::member(const std::string& memberName) const {
  if (memberName == "value") {
    // A Transform built in code can hold a null pointer, which must be caught before the
    // dereference below.
    if (value == nullptr) {
      throw common::utils::NullReference("Transform without a class");
    }
    return Value::ofType(*value);
  }
  throw common::utils::InvalidArgument("No member " + memberName + " in Transform");
}

}  // namespace ploven::plugin::param
