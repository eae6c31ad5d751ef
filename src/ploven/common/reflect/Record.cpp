/*
 * Builds a record kind with its simple name and type, and finds members by exact name.
 */
#include "ploven/common/reflect/Record.h"

namespace ploven::common::reflect {

RecordKind::RecordKind(std::string qualifiedName, std::vector<MemberDecl> members)
    : m_qualifiedName(std::move(qualifiedName)), m_members(std::move(members)) {
  const std::size_t sep = m_qualifiedName.rfind("::");
  // The text after the last "::", so "a::b::Range" gives "Range".
  m_simpleName = sep == std::string::npos ? m_qualifiedName : m_qualifiedName.substr(sep + 2);
  // Types live for the whole process and this one keeps the address, so the kind must live as
  // long.
  m_type = &Type::newRecord(m_qualifiedName, this);
}

const MemberDecl* RecordKind::findMember(const std::string& name) const {
  for (const MemberDecl& m : m_members) {
    if (m.name == name) {
      return &m;
    }
  }
  return nullptr;
}

}  // namespace ploven::common::reflect
