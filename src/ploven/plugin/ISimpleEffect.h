#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/plugin/IPlugin.h"

namespace ploven::plugin {

// A single-channel in-place effect: the host hands blocks in and takes them back.
// Nothing in this library drives this shape; it exists for bridge selection.
class ISimpleEffect : public virtual IPlugin {};

}  // namespace ploven::plugin

PLOVEN_INTERFACE(ploven::plugin::ISimpleEffect, ploven::plugin::IPlugin)
