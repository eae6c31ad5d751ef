#pragma once

#include "ploven/common/reflect/Type.h"
#include "ploven/common/reflect/Value.h"

namespace ploven::engine::utils {

// Parameter values to and from double, the unit of range checks and defaults.
class DoubleConverter final {
 public:
  DoubleConverter() = delete;
  // Integers truncate toward zero and saturate (NaN gives 0); int16 and int8 keep the low bits
  // of the int32 conversion; a flag is d > 0; an enumeration takes the constant of that
  // ordinal (OutOfRange past the constants). Other types: InvalidArgument.
  static common::reflect::Value fromDouble(double d, const common::reflect::Type& type);
  // The value must carry the type's tag (TypeMismatch otherwise, NullReference when absent),
  // except for flags, where anything but a true flag gives 0.0.
  static double toDouble(const common::reflect::Value& value, const common::reflect::Type& type);
};

}  // namespace ploven::engine::utils
