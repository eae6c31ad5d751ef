#pragma once

#include "ploven/engine/Engine.h"

namespace ploven::host {

// Holds the process-wide framework engine, made on first use under a process-wide lock.
class EngineResolver final {
 public:
  EngineResolver() = delete;
  // InvalidState, caused by the failure, when the engine cannot be made; nothing is held then
  // and the next call tries again.
  static ploven::engine::Engine& getEngine();
};

}  // namespace ploven::host
