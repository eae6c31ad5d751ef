#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"

namespace ploven::plugin {

// Marker of every plugin shape. The loader finds a plugin's shapes among the interfaces its
// class declares that extend this one directly.
class IPlugin {
 public:
  virtual ~IPlugin() = default;
};

}  // namespace ploven::plugin

PLOVEN_INTERFACE(ploven::plugin::IPlugin)
