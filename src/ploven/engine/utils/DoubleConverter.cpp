/*
 * Converts between double and the tagged Value, in both directions, by switching on the kind of
 * the declared type. It keeps no state, and a kind without a case throws InvalidArgument.
 */
#include "ploven/engine/utils/DoubleConverter.h"

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace ploven::engine::utils {

using common::reflect::Type;
using common::reflect::TypeKind;
using common::reflect::Value;
using common::utils::toInt;
using common::utils::toLong;

Value DoubleConverter::fromDouble(double d, const Type& type) {
  switch (type.kind()) {
    case TypeKind::DOUBLE:
      return Value::ofDouble(d);
    case TypeKind::FLOAT:
      return Value::ofFloat(static_cast<float>(d));
    case TypeKind::INT64:
      return Value::ofInt64(toLong(d));
    case TypeKind::INT32:
      return Value::ofInt32(toInt(d));
    case TypeKind::INT16:
      // The int32 step saturates first and the cast then drops the high bits, so 70000.0 becomes
      // 70000 and then 4464 (70000 - 65536).
      return Value::ofInt16(static_cast<int16_t>(toInt(d)));
    case TypeKind::INT8:
      return Value::ofInt8(static_cast<int8_t>(toInt(d)));
    case TypeKind::FLAG:
      // NaN compares false here, so it gives a false flag, as do zero and negative numbers.
      return Value::ofFlag(d > 0.0);
    case TypeKind::ENUMERATION:
      return Value::ofEnum(type, toInt(d));
    default:
      throw common::utils::InvalidArgument("Cannot convert double to " + type.name());
  }
}

double DoubleConverter::toDouble(const Value& value, const Type& type) {
  switch (type.kind()) {
    case TypeKind::DOUBLE:
      return value.asDouble();
    case TypeKind::FLOAT:
      return static_cast<double>(value.asFloat());
    case TypeKind::INT64:
      // Beyond 2^53 a double cannot hold each integer, so large values may come back rounded.
      return static_cast<double>(value.asInt64());
    case TypeKind::INT32:
      return static_cast<double>(value.asInt32());
    case TypeKind::INT16:
      return static_cast<double>(value.asInt16());
    case TypeKind::INT8:
      return static_cast<double>(value.asInt8());
    case TypeKind::FLAG:
      // The type test must come first: it keeps asFlag from being called on a value that is not a
      // flag.
      return value.type() == &Type::flagType() && value.asFlag() ? 1.0 : 0.0;
    case TypeKind::ENUMERATION:
      return static_cast<double>(value.asOrdinal());
    default:
      throw common::utils::InvalidArgument("Cannot convert double to " + type.name());
  }
}

}  // namespace ploven::engine::utils
