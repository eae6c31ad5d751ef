#pragma once

namespace ploven::host {

// The framework engine as a host sees it.
class IEngine {
 public:
  virtual ~IEngine() = default;
};

}  // namespace ploven::host
