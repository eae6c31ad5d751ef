#pragma once

namespace ploven::common::utils {

// The switch that asks for internal consistency checks in components loaded from now on.
// Nothing in this library checks it; it records the request so that a host can see it.
class ConsistencyChecks final {
 public:
  ConsistencyChecks() = delete;

  static void requestDefaultOn();
  static bool defaultOnRequested();
};

}  // namespace ploven::common::utils
