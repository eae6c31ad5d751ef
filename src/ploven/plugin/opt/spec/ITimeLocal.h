#pragma once

namespace ploven::plugin::opt::spec {

// A plugin whose output at a time depends only on input near that time.
class ITimeLocal {
 public:
  virtual ~ITimeLocal() = default;
};

}  // namespace ploven::plugin::opt::spec
