#pragma once

#include <map>
#include <memory>
#include <string>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/Value.h"
#include "ploven/plugin/IStorage.h"

namespace ploven::engine::storage {

// The plugin-side store of one loaded plugin: values kept from load on, and values kept for
// one start. Nothing in this library stores into it.
class PluginStorage final : public plugin::IStorage {
 public:
  explicit PluginStorage(const common::reflect::ClassDecl& pluginClass) : m_pluginClass(pluginClass) {}

  std::map<std::string, common::reflect::Value>& values() { return m_values; }
  std::map<std::string, common::reflect::Value>& startValues() { return m_startValues; }
  const common::reflect::ClassDecl& pluginClass() const { return m_pluginClass; }
  // Every start begins with an empty per-start map.
  void renewStartValues() { m_startValues = {}; }

 private:
  std::map<std::string, common::reflect::Value> m_values;
  std::map<std::string, common::reflect::Value> m_startValues;
  const common::reflect::ClassDecl& m_pluginClass;
};

}  // namespace ploven::engine::storage
