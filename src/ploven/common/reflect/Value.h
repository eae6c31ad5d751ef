#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ploven/common/reflect/Type.h"

namespace ploven::common::reflect {

class Record;

// A tagged value crossing the parameter and metadata interfaces: the tag is a Type, the payload
// a scalar or a shared immutable object. A default-constructed value is absent.
class Value final {
 public:
  Value() = default;

  static Value ofDouble(double v);
  static Value ofFloat(float v);
  static Value ofInt64(int64_t v);
  static Value ofInt32(int32_t v);
  static Value ofInt16(int16_t v);
  static Value ofInt8(int8_t v);
  static Value ofFlag(bool v);
  // `type` must be an enumeration and `ordinal` one of its constants.
  static Value ofEnum(const Type& type, int32_t ordinal);
  static Value ofText(std::string v);
  static Value ofType(const Type& type);
  static Value ofList(const Type& listType, std::vector<Value> elements);
  static Value ofRecord(const Type& recordType, std::shared_ptr<const Record> record);
  // Any other typed value; `type` must be an object type.
  static Value ofObject(const Type& type, std::shared_ptr<const void> object);

  bool isAbsent() const { return m_type == nullptr; }
  // Null for an absent value.
  const Type* type() const { return m_type; }

  // Payload accessors. Each requires exactly its tag: an absent value raises NullReference,
  // another tag TypeMismatch.
  double asDouble() const;
  float asFloat() const;
  int64_t asInt64() const;
  int32_t asInt32() const;
  int16_t asInt16() const;
  int8_t asInt8() const;
  bool asFlag() const;
  // The ordinal of an enumeration constant of any enumeration type.
  int32_t asOrdinal() const;
  const std::string& asText() const;
  const Type& asType() const;
  const std::vector<Value>& asList() const;
  const std::shared_ptr<const Record>& asRecord() const;
  const std::shared_ptr<const void>& asObject() const;

  // Numbers as decimal text (4.0, 0.25, 1.0E7), flags true/false, constants by name, absent as
  // "null".
  std::string toString() const;

  // Same tag and equal payload (doubles compared by bits, so NaN equals NaN).
  bool operator==(const Value& other) const;

 private:
  Value(const Type& type) : m_type(&type) {}
  void requireTag(const Type& expected) const;

  const Type* m_type = nullptr;
  union {
    double d;
    float f;
    int64_t l;
    int32_t i;
    int16_t s;
    int8_t b;
    bool flag;
  } m_scalar{};
  const Type* m_typeRef = nullptr;
  std::shared_ptr<const void> m_object;
  std::shared_ptr<const Record> m_record;
};

}  // namespace ploven::common::reflect
