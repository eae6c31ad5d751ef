#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace ploven::common::reflect {

class ClassDecl;
class RecordKind;

// What kind of values a type holds. The scalar kinds come first.
enum class TypeKind { DOUBLE, FLOAT, INT64, INT32, INT16, INT8, FLAG, ENUMERATION, TEXT, TYPE, LIST, RECORD, OBJECT };

// A run-time description of a value type: the framework's stand-in for reflection. Every type
// lives for the whole process and is compared by identity.
class Type final {
 public:
  Type(const Type&) = delete;
  Type& operator=(const Type&) = delete;

  TypeKind kind() const { return m_kind; }
  // Text form: the scalar names ("double", "int32", "flag"...) or a qualified name.
  const std::string& name() const { return m_name; }
  const std::string& toString() const { return m_name; }
  // double, float, int64, int32, int16, int8 and flag.
  bool isScalar() const { return m_kind <= TypeKind::FLAG; }

  // Enumerations: constant names in ordinal order.
  std::span<const std::string> constants() const { return m_constants; }
  // Lists: the element type.
  const Type* elementType() const { return m_element; }
  // Object types: the direct base type, or null.
  const Type* baseType() const { return m_base; }
  // Object types: the declared class, if any.
  const ClassDecl* classDecl() const { return m_class; }
  // Record types: the record kind.
  const RecordKind* recordKind() const { return m_record; }
  // The unit that provided the type; one unit in a single build.
  const std::string& loadingUnit() const { return m_unit; }

  // True if a value of `other` may be stored where this type is expected.
  bool isAssignableFrom(const Type& other) const;

  static const Type& doubleType();
  static const Type& floatType();
  static const Type& int64Type();
  static const Type& int32Type();
  static const Type& int16Type();
  static const Type& int8Type();
  static const Type& flagType();
  static const Type& textType();
  // The type of type references.
  static const Type& typeType();

  // New process-lifetime types. Object and record types are also registered by name for
  // lookup with forName.
  static const Type& newEnumeration(std::string qualifiedName, std::vector<std::string> constants);
  static const Type& newList(const Type& element);
  static const Type& newObject(std::string qualifiedName, const Type* base, const ClassDecl* decl,
                               std::string loadingUnit = "main");
  static const Type& newRecord(std::string qualifiedName, const RecordKind* kind);

  // The registered type of that qualified name; throws TypeNotFound.
  static const Type& forName(const std::string& qualifiedName);

  // Lets a declaration attach itself after its type was made.
  void bindClass(const ClassDecl* decl) const { m_class = decl; }

 private:
  Type(TypeKind kind, std::string name) : m_kind(kind), m_name(std::move(name)) {}
  static Type& make(TypeKind kind, std::string name);

  TypeKind m_kind;
  std::string m_name;
  std::vector<std::string> m_constants;
  const Type* m_element = nullptr;
  const Type* m_base = nullptr;
  mutable const ClassDecl* m_class = nullptr;
  const RecordKind* m_record = nullptr;
  std::string m_unit = "main";
};

}  // namespace ploven::common::reflect
