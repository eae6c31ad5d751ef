#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <cstdint>

namespace ploven::plugin::opt::spec {

// A plugin that produces the same number of output frames on every process call.
class IFixedChunkLength {
 public:
  virtual ~IFixedChunkLength() = default;
  // Output frames per process call.
  virtual int32_t getFixedChunkLength() = 0;
};

}  // namespace ploven::plugin::opt::spec

PLOVEN_INTERFACE(ploven::plugin::opt::spec::IFixedChunkLength)
