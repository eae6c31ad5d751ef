#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>

#include "ploven/common/reflect/ArgumentRefused.h"
#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/Type.h"
#include "ploven/common/reflect/Value.h"

namespace ploven::common::reflect {

// How a C++ type crosses a declared operation: its Type, the unwrapping of an argument value
// (scalars accept the widening conversions int8 -> int16 -> int32 -> int64 -> float -> double
// and nothing else; other values need their exact type) and the wrapping of a result.
// Specialise for further types; enumerations specialise EnumTraits instead.
template <typename T, typename = void>
struct ValueTraits;

// Specialise with `static const Type& type();` for an enumeration used in a declaration.
template <typename E>
struct EnumTraits;

namespace detail {

inline int widthOf(TypeKind kind) {
  switch (kind) {
    case TypeKind::INT8:
      return 0;
    case TypeKind::INT16:
      return 1;
    case TypeKind::INT32:
      return 2;
    case TypeKind::INT64:
      return 3;
    case TypeKind::FLOAT:
      return 4;
    case TypeKind::DOUBLE:
      return 5;
    default:
      return -1;
  }
}

[[noreturn]] inline void refuse(const Value& v, const Type& target) {
  throw ArgumentRefused("argument type mismatch: " + (v.isAbsent() ? std::string("null") : v.type()->name()) +
                        " for " + target.name());
}

// A numeric argument widened to the target kind, as a double-precision or integer payload.
template <typename Out>
Out widen(const Value& v, const Type& target) {
  const int from = v.isAbsent() ? -1 : widthOf(v.type()->kind());
  if (from < 0 || from > widthOf(target.kind())) {
    refuse(v, target);
  }
  switch (v.type()->kind()) {
    case TypeKind::INT8:
      return static_cast<Out>(v.asInt8());
    case TypeKind::INT16:
      return static_cast<Out>(v.asInt16());
    case TypeKind::INT32:
      return static_cast<Out>(v.asInt32());
    case TypeKind::INT64:
      return static_cast<Out>(v.asInt64());
    case TypeKind::FLOAT:
      return static_cast<Out>(v.asFloat());
    default:
      return static_cast<Out>(v.asDouble());
  }
}

}  // namespace detail

#define PLOVEN_NUMERIC_TRAITS(CppType, TypeGetter, Maker)                                        \
  template <>                                                                                  \
  struct ValueTraits<CppType> {                                                                \
    static const Type& type() { return Type::TypeGetter(); }                                   \
    static CppType from(const Value& v) { return detail::widen<CppType>(v, type()); }          \
    static Value to(CppType x) { return Value::Maker(x); }                                     \
  };
PLOVEN_NUMERIC_TRAITS(double, doubleType, ofDouble)
PLOVEN_NUMERIC_TRAITS(float, floatType, ofFloat)
PLOVEN_NUMERIC_TRAITS(int64_t, int64Type, ofInt64)
PLOVEN_NUMERIC_TRAITS(int32_t, int32Type, ofInt32)
PLOVEN_NUMERIC_TRAITS(int16_t, int16Type, ofInt16)
PLOVEN_NUMERIC_TRAITS(int8_t, int8Type, ofInt8)
#undef PLOVEN_NUMERIC_TRAITS

template <>
struct ValueTraits<bool> {
  static const Type& type() { return Type::flagType(); }
  static bool from(const Value& v) {
    if (v.type() != &type()) {
      detail::refuse(v, type());
    }
    return v.asFlag();
  }
  static Value to(bool x) { return Value::ofFlag(x); }
};

template <>
struct ValueTraits<std::string> {
  static const Type& type() { return Type::textType(); }
  static std::string from(const Value& v) {
    if (v.type() != &type()) {
      detail::refuse(v, type());
    }
    return v.asText();
  }
  static Value to(std::string x) { return Value::ofText(std::move(x)); }
};

template <typename E>
struct ValueTraits<E, std::enable_if_t<std::is_enum_v<E>>> {
  static const Type& type() { return EnumTraits<E>::type(); }
  static E from(const Value& v) {
    if (v.type() != &type()) {
      detail::refuse(v, type());
    }
    return static_cast<E>(v.asOrdinal());
  }
  static Value to(E x) { return Value::ofEnum(type(), static_cast<int32_t>(x)); }
};

// Shared immutable objects of a declared class travel as object values.
template <typename C>
struct ValueTraits<std::shared_ptr<const C>, std::enable_if_t<std::is_class_v<C>>> {
  static const Type& type() { return C::declaration().type(); }
  static std::shared_ptr<const C> from(const Value& v) {
    if (v.isAbsent()) {
      return nullptr;
    }
    const ClassDecl* own = v.type()->classDecl();
    void* object = const_cast<void*>(v.asObject().get());
    void* base = own == nullptr ? nullptr : own->upcastTo(object, C::declaration());
    if (base == nullptr) {
      detail::refuse(v, type());
    }
    return std::shared_ptr<const C>(v.asObject(), static_cast<const C*>(base));
  }
  static Value to(std::shared_ptr<const C> x) {
    return x ? Value::ofObject(type(), std::move(x)) : Value();
  }
};

}  // namespace ploven::common::reflect
