#pragma once

#include <map>
#include <string>

#include "ploven/common/reflect/Value.h"
#include "ploven/host/engine/IStorage.h"

namespace ploven::engine::storage {

// The framework engine's store; created empty, nothing reads or writes it.
class StorageImpl final : public host::engine::IStorage {
 public:
  std::map<std::string, common::reflect::Value>& values() { return m_values; }

 private:
  std::map<std::string, common::reflect::Value> m_values;
};

}  // namespace ploven::engine::storage
