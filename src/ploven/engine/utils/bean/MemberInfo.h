/*
 * Ties a property key to the getter and setter declarations that ClassInfo paired, without owning
 * them.
 */
#pragma once

#include <string>

#include "ploven/common/reflect/OperationDecl.h"
#include "ploven/common/reflect/Type.h"

namespace ploven::engine::utils::bean {

// One property of a class: its key and its accessor pair.
class MemberInfo final {
 public:
  // Both pointers must be non-null and outlive this object, and the getter must have a result
  // type, because the accessors dereference them unchecked.
  MemberInfo(std::string name, const common::reflect::OperationDecl* getter, const common::reflect::OperationDecl* setter)
      : m_name(std::move(name)), m_getter(getter), m_setter(setter) {}

  const std::string& getName() const { return m_name; }
  const common::reflect::OperationDecl& getGetter() const { return *m_getter; }
  const common::reflect::OperationDecl& getSetter() const { return *m_setter; }
  // The getter's result type.
  const common::reflect::Type& getType() const { return *m_getter->resultType; }

  // Equality and hash both use the key alone, so members of different classes with equal keys
  // compare equal.
  bool operator==(const MemberInfo& other) const { return m_name == other.m_name; }
  std::size_t hashCode() const { return std::hash<std::string>{}(m_name); }

 private:
  std::string m_name;
  const common::reflect::OperationDecl* m_getter;
  const common::reflect::OperationDecl* m_setter;
};

}  // namespace ploven::engine::utils::bean
