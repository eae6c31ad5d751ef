/*
 * Converts between Range and generic records whose three members are doubles, each with a default.
 * recordKind() repeats the defaults of the struct's own fields, so a change to one set must be
 * made in the other.
 */
#include "ploven/plugin/param/Range.h"

#include <limits>

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::param {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& Range::recordKind() {
  static const RecordKind kind("ploven::plugin::param::Range", {
      MemberDecl{"minValue", &Type::doubleType(), Value::ofDouble(0.0)},
      MemberDecl{"maxValue", &Type::doubleType(), Value::ofDouble(1.0)},
      MemberDecl{"defaultValue", &Type::doubleType(), Value::ofDouble(std::numeric_limits<double>::quiet_NaN())}});
  return kind;
}

Range Range::from(const Record& record) {
  // The initialisers are positional and follow the field order in the struct; as all three are
  // doubles, a swap would still compile.
  return Range{record.get("minValue").asDouble(), record.get("maxValue").asDouble(), record.get("defaultValue").asDouble()};
}

Value Range::member(const std::string& memberName) const {
  if (memberName == "minValue") {
    return Value::ofDouble(minValue);
  }
  if (memberName == "maxValue") {
    return Value::ofDouble(maxValue);
  }
  if (memberName == "defaultValue") {
    // May be NaN, which compares unequal even to itself.
    return Value::ofDouble(defaultValue);
  }
  throw common::utils::InvalidArgument("No member " + memberName + " in Range");
}

}  // namespace ploven::plugin::param
