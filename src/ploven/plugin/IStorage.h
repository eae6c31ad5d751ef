#pragma once

namespace ploven::plugin {

// A per-plugin store kept by the framework; this library stores nothing in it.
class IStorage {
 public:
  virtual ~IStorage() = default;
};

}  // namespace ploven::plugin
