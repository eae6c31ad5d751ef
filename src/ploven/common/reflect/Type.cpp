/*
 * Makes run-time types and keeps them in one locked table. The private make stores each new type
 * there and returns it mutable, so that the public makers can fill in the remaining fields before
 * handing it out as const. Object and record types are then listed by name for forName, while each
 * scalar type is made once, on first use.
 */
#include "ploven/common/reflect/Type.h"

#include <map>
#include <memory>
#include <mutex>

#include "ploven/common/utils/Exceptions.h"

namespace ploven::common::reflect {

namespace {

// Every type made at run time lives here until the process ends; object and record types are
// also listed by qualified name.
struct TypeTable {
  std::mutex lock;
  // Held by pointer so that a type's address, which is its identity, stays the same when the
  // vector grows.
  std::vector<std::unique_ptr<Type>> owned;
  std::map<std::string, const Type*, std::less<>> byName;
};

// A function static, so it is ready even when a declaration in another source file makes types
// during static initialization.
TypeTable& table() {
  static TypeTable t;
  return t;
}

}  // namespace

Type& Type::make(TypeKind kind, std::string name) {
  auto type = std::unique_ptr<Type>(new Type(kind, std::move(name)));
  Type& result = *type;
  TypeTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  t.owned.push_back(std::move(type));
  return result;
}

const Type& Type::doubleType() {
  static const Type& t = make(TypeKind::DOUBLE, "double");
  return t;
}
const Type& Type::floatType() {
  static const Type& t = make(TypeKind::FLOAT, "float");
  return t;
}
const Type& Type::int64Type() {
  static const Type& t = make(TypeKind::INT64, "int64");
  return t;
}
const Type& Type::int32Type() {
  static const Type& t = make(TypeKind::INT32, "int32");
  return t;
}
const Type& Type::int16Type() {
  static const Type& t = make(TypeKind::INT16, "int16");
  return t;
}
const Type& Type::int8Type() {
  static const Type& t = make(TypeKind::INT8, "int8");
  return t;
}
const Type& Type::flagType() {
  static const Type& t = make(TypeKind::FLAG, "flag");
  return t;
}
const Type& Type::textType() {
  static const Type& t = make(TypeKind::TEXT, "std::string");
  return t;
}
const Type& Type::typeType() {
  static const Type& t = make(TypeKind::TYPE, "ploven::common::reflect::Type");
  return t;
}

const Type& Type::newEnumeration(std::string qualifiedName, std::vector<std::string> constants) {
  Type& t = make(TypeKind::ENUMERATION, std::move(qualifiedName));
  t.m_constants = std::move(constants);
  return t;
}

// Each call makes a distinct type, even for an element type used before. Values are matched by
// type address, so keep and reuse the returned reference.
const Type& Type::newList(const Type& element) {
  Type& t = make(TypeKind::LIST, "std::vector<" + element.name() + ">");
  t.m_element = &element;
  return t;
}

const Type& Type::newObject(std::string qualifiedName, const Type* base, const ClassDecl* decl, std::string loadingUnit) {
  Type& t = make(TypeKind::OBJECT, std::move(qualifiedName));
  t.m_base = base;
  t.m_class = decl;
  t.m_unit = std::move(loadingUnit);
  TypeTable& tt = table();
  // The lock is not recursive; make has already released it, so it can be taken again here.
  std::lock_guard<std::mutex> guard(tt.lock);
  // For a name already listed, emplace keeps the earlier entry, so forName goes on returning the
  // first type while the caller gets the new one.
  tt.byName.emplace(t.m_name, &t);
  return t;
}

const Type& Type::newRecord(std::string qualifiedName, const RecordKind* kind) {
  Type& t = make(TypeKind::RECORD, std::move(qualifiedName));
  t.m_record = kind;
  TypeTable& tt = table();
  std::lock_guard<std::mutex> guard(tt.lock);
  tt.byName.emplace(t.m_name, &t);
  return t;
}

const Type& Type::forName(const std::string& qualifiedName) {
  TypeTable& t = table();
  std::lock_guard<std::mutex> guard(t.lock);
  auto it = t.byName.find(qualifiedName);
  if (it == t.byName.end()) {
    throw utils::TypeNotFound(qualifiedName);
  }
  return *it->second;
}

// Walks from the other type up its bases, starting with itself. If C derives from B and B from A,
// then A accepts C after three steps, but C does not accept A. Scalars have no base, so int64 does
// not accept int32 here.
bool Type::isAssignableFrom(const Type& other) const {
  for (const Type* t = &other; t != nullptr; t = t->m_base) {
    if (t == this) {
      return true;
    }
  }
  return false;
}

}  // namespace ploven::common::reflect
