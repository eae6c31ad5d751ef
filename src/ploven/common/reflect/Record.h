#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ploven/common/reflect/Type.h"
#include "ploven/common/reflect/Value.h"

namespace ploven::common::reflect {

// One member of a record kind, with its declared default if it has one.
struct MemberDecl {
  std::string name;
  const Type* type = nullptr;
  std::optional<Value> defaultValue;
};

// A kind of metadata record: its simple name (Name, Range...), its type and its members.
class RecordKind final {
 public:
  RecordKind(std::string qualifiedName, std::vector<MemberDecl> members);
  RecordKind(const RecordKind&) = delete;
  RecordKind& operator=(const RecordKind&) = delete;

  const std::string& simpleName() const { return m_simpleName; }
  const std::string& qualifiedName() const { return m_qualifiedName; }
  const std::vector<MemberDecl>& members() const { return m_members; }
  // Null when the kind has no member of that name.
  const MemberDecl* findMember(const std::string& name) const;
  const Type& type() const { return *m_type; }

 private:
  std::string m_qualifiedName;
  std::string m_simpleName;
  std::vector<MemberDecl> m_members;
  const Type* m_type;
};

// A metadata record attached to a class or an operation, or read from overrides.
class Record {
 public:
  virtual ~Record() = default;
  virtual const RecordKind& kind() const = 0;
  // The value of a member; "annotationType" gives the kind as a type reference.
  virtual Value get(const std::string& member) const = 0;
};

// A record attached in code: a value of one of the record structs (Range, Order...), which
// supplies recordKind() and member(name).
template <typename R>
class CodeRecord final : public Record {
 public:
  explicit CodeRecord(R value) : m_value(std::move(value)) {}
  const RecordKind& kind() const override { return R::recordKind(); }
  Value get(const std::string& member) const override {
    if (member == "annotationType") {
      return Value::ofType(kind().type());
    }
    return m_value.member(member);
  }
  const R& value() const { return m_value; }

 private:
  R m_value;
};

}  // namespace ploven::common::reflect
