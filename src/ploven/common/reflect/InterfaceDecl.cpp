/*
 * Derives an interface's short name and recognises direct bases by address, which relies on one
 * declaration object per interface.
 */
#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::common::reflect {

InterfaceDecl::InterfaceDecl(std::type_index id, std::string qualifiedName, std::vector<const InterfaceDecl*> bases)
    : m_id(id), m_name(std::move(qualifiedName)), m_bases(std::move(bases)) {
  const std::size_t sep = m_name.rfind("::");
  // For a::b::IFoo, sep is 4 and the name starts at 6.
  m_simpleName = sep == std::string::npos ? m_name : m_name.substr(sep + 2);
}

bool InterfaceDecl::extendsDirectly(const InterfaceDecl& base) const {
  for (const InterfaceDecl* b : m_bases) {
    if (b == &base) {
      return true;
    }
  }
  return false;
}

}  // namespace ploven::common::reflect
