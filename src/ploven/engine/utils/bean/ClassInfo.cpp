/*
 * Derives a class's properties by scanning its operations for getters and searching the same table
 * for a setter to match each one. Getters that do not qualify are skipped silently. The position
 * map lets put find an earlier member with the same key.
 */
#include "ploven/engine/utils/bean/ClassInfo.h"

#include "ploven/common/utils/Exceptions.h"

namespace ploven::engine::utils::bean {

using common::reflect::OperationDecl;

namespace {

bool startsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }

const OperationDecl* findSetter(const common::reflect::ClassDecl& decl, const std::string& name,
                                const common::reflect::Type* argumentType) {
  for (const OperationDecl& op : decl.operations()) {
    // Types are compared by address, so the setter must name the very same Type object as the
    // getter's result.
    if (op.name == name && op.argumentTypes.size() == 1 && op.argumentTypes[0] == argumentType) {
      return &op;
    }
  }
  return nullptr;
}

}  // namespace

ClassInfo::ClassInfo(const common::reflect::ClassDecl& decl) {
  for (const OperationDecl& getter : decl.operations()) {
    if (getter.resultType == nullptr || !getter.argumentTypes.empty() || getter.classLevel) {
      continue;
    }
    const bool isGet = startsWith(getter.name, "get");
    if (!isGet && !startsWith(getter.name, "is")) {
      continue;
    }
    // For example, "getGain" leaves "Gain", looks for "setGain" and gives the key "gain".
    const std::string rest = getter.name.substr(isGet ? 3 : 2);
    const OperationDecl* setter = findSetter(decl, "set" + rest, getter.resultType);
    if (setter == nullptr || setter->resultType != nullptr || setter->classLevel) {
      continue;
    }
    if (rest.empty()) {
      throw common::utils::OutOfRange("String index out of range: 0");
    }
    std::string key = rest;
    // Only the first letter is lowered, so "getURL" gives "uRL".
    if (key[0] >= 'A' && key[0] <= 'Z') {
      key[0] = static_cast<char>(key[0] - 'A' + 'a');
    }
    put(MemberInfo(key, &getter, setter));
  }
}

void ClassInfo::put(MemberInfo member) {
  auto it = m_positions.find(member.getName());
  if (it != m_positions.end()) {
    // When getOn and isOn both qualify, the later one replaces the earlier in its place.
    m_members[it->second] = std::move(member);
    return;
  }
  m_positions.emplace(member.getName(), m_members.size());
  m_members.push_back(std::move(member));
}

}  // namespace ploven::engine::utils::bean
