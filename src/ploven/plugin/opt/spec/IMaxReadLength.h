#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <cstdint>

namespace ploven::plugin::opt::spec {

// A plugin that can say, once started, how long one read of its input source can be, so that a
// host sizes its input buffers before processing instead of growing them while it runs.
class IMaxReadLength {
 public:
  virtual ~IMaxReadLength() = default;
  // The most frames that one read of the source asks for, over the whole stream.
  virtual int32_t getMaxReadLength() = 0;
};

}  // namespace ploven::plugin::opt::spec

PLOVEN_INTERFACE(ploven::plugin::opt::spec::IMaxReadLength)
