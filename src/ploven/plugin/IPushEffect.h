#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/IPlugin.h"

namespace ploven::plugin {

// A single-channel effect that is pushed its input and writes to a sink.
// Nothing in this library drives this shape; it exists for bridge selection.
class IPushEffect : public virtual IPlugin {};

}  // namespace ploven::plugin

PLOVEN_INTERFACE(ploven::plugin::IPushEffect, ploven::plugin::IPlugin)
