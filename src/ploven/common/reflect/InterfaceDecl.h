#pragma once

#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace ploven::common::reflect {

// An interface as the declaration tables see it: its identity, its qualified name and the
// interfaces it extends directly. Compared by identity (one object per interface).
class InterfaceDecl final {
 public:
  InterfaceDecl(std::type_index id, std::string qualifiedName, std::vector<const InterfaceDecl*> bases);
  InterfaceDecl(const InterfaceDecl&) = delete;
  InterfaceDecl& operator=(const InterfaceDecl&) = delete;

  std::type_index id() const { return m_id; }
  const std::string& name() const { return m_name; }
  const std::string& toString() const { return m_name; }
  const std::string& simpleName() const { return m_simpleName; }
  const std::vector<const InterfaceDecl*>& bases() const { return m_bases; }
  // True when `base` is one of the direct bases (not searched further up).
  bool extendsDirectly(const InterfaceDecl& base) const;

 private:
  std::type_index m_id;
  std::string m_name;
  std::string m_simpleName;
  std::vector<const InterfaceDecl*> m_bases;
};

template <typename... Bases>
struct BaseList {};

// Specialised once per interface, next to it, through PLOVEN_INTERFACE.
template <typename I>
struct InterfaceTraits;

template <typename I>
const InterfaceDecl& interfaceOf();

namespace detail {
template <typename... B>
std::vector<const InterfaceDecl*> baseDecls(BaseList<B...>) {
  return {&interfaceOf<B>()...};
}
}  // namespace detail

template <typename I>
const InterfaceDecl& interfaceOf() {
  static const InterfaceDecl decl(typeid(I), InterfaceTraits<I>::name(),
                                  detail::baseDecls(typename InterfaceTraits<I>::Bases{}));
  return decl;
}

}  // namespace ploven::common::reflect

// Declares an interface (written with its full qualified name, at global scope) and the
// interfaces it extends directly, for instance
//   PLOVEN_INTERFACE(ploven::plugin::IMultiChanPullEffect, ploven::plugin::IPlugin)
#define PLOVEN_INTERFACE(Interface, ...)                                      \
  template <>                                                                 \
  struct ploven::common::reflect::InterfaceTraits<Interface> {                \
    static const char* name() { return #Interface; }                          \
    using Bases = ::ploven::common::reflect::BaseList<__VA_ARGS__>;           \
  };
