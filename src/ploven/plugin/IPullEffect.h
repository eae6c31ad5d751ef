#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/IPlugin.h"

namespace ploven::plugin {

// A single-channel effect that reads its input from a source.
// Nothing in this library drives this shape; it exists for bridge selection.
class IPullEffect : public virtual IPlugin {};

}  // namespace ploven::plugin

PLOVEN_INTERFACE(ploven::plugin::IPullEffect, ploven::plugin::IPlugin)
