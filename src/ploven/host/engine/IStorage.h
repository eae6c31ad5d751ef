#pragma once

namespace ploven::host::engine {

// A per-engine store; this library stores nothing in it.
class IStorage {
 public:
  virtual ~IStorage() = default;
};

}  // namespace ploven::host::engine
