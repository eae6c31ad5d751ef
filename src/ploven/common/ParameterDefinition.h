#pragma once

#include <cstdint>
#include <string>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/Type.h"

namespace ploven::common {

// A description of one parameter: the plugin class, the value type and the name; either class
// or type may be absent. Nothing in this library creates one.
class ParameterDefinition final {
 public:
  ParameterDefinition(const reflect::ClassDecl* pluginClass, const reflect::Type* type, std::string name)
      : m_pluginClass(pluginClass), m_type(type), m_name(std::move(name)) {}

  const reflect::ClassDecl* getPluginClass() const { return m_pluginClass; }
  const reflect::Type* getType() const { return m_type; }
  const std::string& getName() const { return m_name; }

  // Equal name, plugin class and type.
  bool operator==(const ParameterDefinition& other) const;
  // ((31 + hash(name)) * 31 + hash(plugin class)) * 31 + hash(type), 0 for an absent element.
  int32_t hashCode() const;
  // "ParameterDefinition [pluginClass=..., type=..., name=...]".
  std::string toString() const;

 private:
  const reflect::ClassDecl* m_pluginClass;
  const reflect::Type* m_type;
  std::string m_name;
};

}  // namespace ploven::common
