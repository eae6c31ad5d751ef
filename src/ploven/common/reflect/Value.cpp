/*
 * Builds tagged values in factories and reads them back through accessors. The tag decides where
 * the payload lies: scalars and enumeration ordinals in the union, text, lists and objects behind
 * m_object, records in m_record, type references in m_typeRef. The text form and equality switch
 * on the tag's kind to choose the same place. Copies of a value share its immutable payload.
 */
#include "ploven/common/reflect/Value.h"

#include <bit>
#include <string>

#include "ploven/common/reflect/NumberText.h"
#include "ploven/common/reflect/Record.h"
#include "ploven/common/utils/Exceptions.h"

namespace ploven::common::reflect {

using utils::InvalidArgument;
using utils::NullReference;
using utils::TypeMismatch;

Value Value::ofDouble(double v) {
  Value r(Type::doubleType());
  r.m_scalar.d = v;
  return r;
}
Value Value::ofFloat(float v) {
  Value r(Type::floatType());
  r.m_scalar.f = v;
  return r;
}
Value Value::ofInt64(int64_t v) {
  Value r(Type::int64Type());
  r.m_scalar.l = v;
  return r;
}
Value Value::ofInt32(int32_t v) {
  Value r(Type::int32Type());
  r.m_scalar.i = v;
  return r;
}
Value Value::ofInt16(int16_t v) {
  Value r(Type::int16Type());
  r.m_scalar.s = v;
  return r;
}
Value Value::ofInt8(int8_t v) {
  Value r(Type::int8Type());
  r.m_scalar.b = v;
  return r;
}
Value Value::ofFlag(bool v) {
  Value r(Type::flagType());
  r.m_scalar.flag = v;
  return r;
}
// Stores the ordinal in the same union member as an int32; only the tag tells them apart, so
// asInt32 refuses an enumeration value. The range check here is what lets toString index the
// constants without checking again.
Value Value::ofEnum(const Type& type, int32_t ordinal) {
  if (type.kind() != TypeKind::ENUMERATION) {
    throw InvalidArgument(type.name() + " is not an enumeration");
  }
  // The negative test comes first because the cast would turn -1 into a huge unsigned number. With
  // three constants, ordinals 0 to 2 pass and 3 is refused.
  if (ordinal < 0 || static_cast<std::size_t>(ordinal) >= type.constants().size()) {
    throw utils::OutOfRange("ordinal " + std::to_string(ordinal) + " of " + type.name());
  }
  Value r(type);
  r.m_scalar.i = ordinal;
  return r;
}
Value Value::ofText(std::string v) {
  Value r(Type::textType());
  r.m_object = std::make_shared<const std::string>(std::move(v));
  return r;
}
// The tag is the type of type references, and the referenced type goes into m_typeRef. A plain
// pointer is enough because types live for the whole process.
Value Value::ofType(const Type& type) {
  Value r(Type::typeType());
  r.m_typeRef = &type;
  return r;
}
Value Value::ofList(const Type& listType, std::vector<Value> elements) {
  if (listType.kind() != TypeKind::LIST) {
    throw InvalidArgument(listType.name() + " is not a list type");
  }
  Value r(listType);
  r.m_object = std::make_shared<const std::vector<Value>>(std::move(elements));
  return r;
}
Value Value::ofRecord(const Type& recordType, std::shared_ptr<const Record> record) {
  // A null record is refused, so a value with a record tag has a record behind it.
  if (recordType.kind() != TypeKind::RECORD || !record) {
    throw InvalidArgument("not a record");
  }
  Value r(recordType);
  r.m_record = std::move(record);
  return r;
}
// Unlike ofRecord, this accepts a null pointer; the result then still carries its tag and is not
// absent.
Value Value::ofObject(const Type& type, std::shared_ptr<const void> object) {
  if (type.kind() != TypeKind::OBJECT) {
    throw InvalidArgument(type.name() + " is not an object type");
  }
  Value r(type);
  r.m_object = std::move(object);
  return r;
}

// Guards the union: reading a member is valid only if the matching factory wrote it. Absence is
// tested first, since the mismatch message needs the tag's name.
void Value::requireTag(const Type& expected) const {
  if (m_type == nullptr) {
    throw NullReference();
  }
  // Compares addresses, with no widening: an int32 value read with asInt64 raises TypeMismatch.
  // Widening of arguments is done in ValueTraits.
  if (m_type != &expected) {
    throw TypeMismatch(m_type->name() + " cannot be read as " + expected.name());
  }
}

double Value::asDouble() const {
  requireTag(Type::doubleType());
  return m_scalar.d;
}
float Value::asFloat() const {
  requireTag(Type::floatType());
  return m_scalar.f;
}
int64_t Value::asInt64() const {
  requireTag(Type::int64Type());
  return m_scalar.l;
}
int32_t Value::asInt32() const {
  requireTag(Type::int32Type());
  return m_scalar.i;
}
int16_t Value::asInt16() const {
  requireTag(Type::int16Type());
  return m_scalar.s;
}
int8_t Value::asInt8() const {
  requireTag(Type::int8Type());
  return m_scalar.b;
}
bool Value::asFlag() const {
  requireTag(Type::flagType());
  return m_scalar.flag;
}
// Checks the kind rather than one exact tag, because every enumeration has a Type of its own.
// Lists and records are checked the same way for the same reason.
int32_t Value::asOrdinal() const {
  if (m_type == nullptr) {
    throw NullReference();
  }
  if (m_type->kind() != TypeKind::ENUMERATION) {
    throw TypeMismatch(m_type->name() + " is not an enumeration");
  }
  return m_scalar.i;
}
const std::string& Value::asText() const {
  requireTag(Type::textType());
  // The cast makes a temporary pointer, but m_object still owns the string, so the reference stays
  // valid while this value or a copy of it holds the payload.
  return *std::static_pointer_cast<const std::string>(m_object);
}
const Type& Value::asType() const {
  requireTag(Type::typeType());
  return *m_typeRef;
}
const std::vector<Value>& Value::asList() const {
  if (m_type == nullptr) {
    throw NullReference();
  }
  if (m_type->kind() != TypeKind::LIST) {
    throw TypeMismatch(m_type->name() + " is not a list");
  }
  return *std::static_pointer_cast<const std::vector<Value>>(m_object);
}
const std::shared_ptr<const Record>& Value::asRecord() const {
  if (m_type == nullptr) {
    throw NullReference();
  }
  if (m_type->kind() != TypeKind::RECORD) {
    throw TypeMismatch(m_type->name() + " is not a record");
  }
  return m_record;
}
const std::shared_ptr<const void>& Value::asObject() const {
  if (m_type == nullptr) {
    throw NullReference();
  }
  return m_object;
}

std::string Value::toString() const {
  if (m_type == nullptr) {
    return "null";
  }
  switch (m_type->kind()) {
    case TypeKind::DOUBLE:
      return NumberText::ofDouble(m_scalar.d);
    case TypeKind::FLOAT:
      return NumberText::ofFloat(m_scalar.f);
    case TypeKind::INT64:
      return std::to_string(m_scalar.l);
    case TypeKind::INT32:
      return std::to_string(m_scalar.i);
    case TypeKind::INT16:
      return std::to_string(m_scalar.s);
    case TypeKind::INT8:
      // The argument is promoted to int, so 65 gives "65" and not the letter "A".
      return std::to_string(m_scalar.b);
    case TypeKind::FLAG:
      return m_scalar.flag ? "true" : "false";
    case TypeKind::ENUMERATION:
      return m_type->constants()[static_cast<std::size_t>(m_scalar.i)];
    case TypeKind::TEXT:
      return asText();
    case TypeKind::TYPE:
      return m_typeRef->name();
    case TypeKind::LIST: {
      std::string out = "[";
      const auto& list = asList();
      for (std::size_t i = 0; i < list.size(); ++i) {
        // Elements are formatted recursively, so nested lists work and an absent element appears
        // as null: "[1, null, 3]". An empty list gives "[]".
        out += (i == 0 ? "" : ", ") + list[i].toString();
      }
      return out + "]";
    }
    case TypeKind::RECORD:
      return "@" + m_type->name();
    case TypeKind::OBJECT:
      return m_type->name();
  }
  // The cases above cover every TypeKind, so this is reached only if a kind is added without a
  // case.
  return m_type->name();
}

bool Value::operator==(const Value& other) const {
  // Equal tags are required before any payload is read, so both sides use the same union member or
  // pointer. An int32 1 therefore differs from an int64 1, and two absent values are equal.
  if (m_type != other.m_type) {
    return false;
  }
  if (m_type == nullptr) {
    return true;
  }
  switch (m_type->kind()) {
    case TypeKind::DOUBLE:
      // Comparing bits also makes 0.0 and -0.0 differ, and two NaNs are equal only when their bit
      // patterns match.
      return std::bit_cast<uint64_t>(m_scalar.d) == std::bit_cast<uint64_t>(other.m_scalar.d);
    case TypeKind::FLOAT:
      return std::bit_cast<uint32_t>(m_scalar.f) == std::bit_cast<uint32_t>(other.m_scalar.f);
    case TypeKind::INT64:
      return m_scalar.l == other.m_scalar.l;
    case TypeKind::INT32:
    case TypeKind::ENUMERATION:
      return m_scalar.i == other.m_scalar.i;
    case TypeKind::INT16:
      return m_scalar.s == other.m_scalar.s;
    case TypeKind::INT8:
      return m_scalar.b == other.m_scalar.b;
    case TypeKind::FLAG:
      return m_scalar.flag == other.m_scalar.flag;
    case TypeKind::TEXT:
      return asText() == other.asText();
    case TypeKind::TYPE:
      return m_typeRef == other.m_typeRef;
    case TypeKind::LIST:
      // Compares length and then each pair of elements with this same operator.
      return asList() == other.asList();
    case TypeKind::RECORD:
      // Records and objects are equal only when both values point to the same instance; their
      // contents are not compared.
      return m_record == other.m_record;
    case TypeKind::OBJECT:
      return m_object == other.m_object;
  }
  return false;
}

}  // namespace ploven::common::reflect
