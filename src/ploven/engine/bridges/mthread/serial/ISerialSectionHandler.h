#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::engine::bridges::mthread::serial {

// Runs the serial sections of a plugin on behalf of its workers.
class ISerialSectionHandler {
 public:
  virtual ~ISerialSectionHandler() = default;
};

}  // namespace ploven::engine::bridges::mthread::serial

PLOVEN_INTERFACE(ploven::engine::bridges::mthread::serial::ISerialSectionHandler)
