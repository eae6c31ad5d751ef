/*
 * Converts between Order and generic records through one 32-bit integer, declared by recordKind(),
 * read by from() and returned by member().
 */
#include "ploven/plugin/param/Order.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::param {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& Order::recordKind() {
  // The position is declared without a default.
  static const RecordKind kind("ploven::plugin::param::Order", {
      MemberDecl{"value", &Type::int32Type(), std::nullopt}});
  return kind;
}

Order Order::from(const Record& record) {
  return Order{record.get("value").asInt32()};
}

Value Order::member(const std::string& memberName) const {
  if (memberName == "value") {
    return Value::ofInt32(value);
  }
  // Reached for any name other than exactly "value".
  throw common::utils::InvalidArgument("No member " + memberName + " in Order");
}

}  // namespace ploven::plugin::param
