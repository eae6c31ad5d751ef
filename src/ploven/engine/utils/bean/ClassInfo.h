#pragma once

#include <map>
#include <string>
#include <vector>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/engine/utils/bean/MemberInfo.h"

namespace ploven::engine::utils::bean {

// The properties of a class, found in its declaration table: an operation getX or isX without
// argument and with a result, paired with a setX that takes exactly that result type and
// returns nothing, both needing an instance, gives the property x. Members keep the order in
// which their keys were first met.
class ClassInfo final {
 public:
  // OutOfRange for a getter named just "get" or "is" that has a matching "set".
  explicit ClassInfo(const common::reflect::ClassDecl& decl);

  const std::vector<MemberInfo>& getMembers() const { return m_members; }

 private:
  void put(MemberInfo member);

  std::vector<MemberInfo> m_members;
  std::map<std::string, std::size_t> m_positions;
};

}  // namespace ploven::engine::utils::bean
