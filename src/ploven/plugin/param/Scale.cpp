/*
 * Converts between Scale and generic records, with the scale type carried as an enumeration
 * ordinal and the step count as an integer.
 */
#include "ploven/plugin/param/Scale.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::plugin::param {

using common::reflect::MemberDecl;
using common::reflect::Record;
using common::reflect::RecordKind;
using common::reflect::Type;
using common::reflect::Value;

const RecordKind& Scale::recordKind() {
  // The default of 10 steps repeats the one in the struct.
  static const RecordKind kind("ploven::plugin::param::Scale", {
      MemberDecl{"value", &ScaleTypes::type(), std::nullopt},
      MemberDecl{"steps", &Type::int32Type(), Value::ofInt32(10)}});
  return kind;
}

Scale Scale::from(const Record& record) {
  // The cast relies on ordinals equalling the enumerators' numbers: ordinal 3 becomes SQUAREROOT,
  // and member() turns it back into 3.
  return Scale{static_cast<ScaleType>(record.get("value").asOrdinal()), record.get("steps").asInt32()};
}

Value Scale::member(const std::string& memberName) const {
  if (memberName == "value") {
    return Value::ofEnum(ScaleTypes::type(), static_cast<int32_t>(value));
  }
  if (memberName == "steps") {
    return Value::ofInt32(steps);
  }
  throw common::utils::InvalidArgument("No member " + memberName + " in Scale");
}

}  // namespace ploven::plugin::param
