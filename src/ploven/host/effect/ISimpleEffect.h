#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A multi-channel in-place effect as a host sees it. This library never drives this shape.
class ISimpleEffect : public virtual IEffect {};

}  // namespace ploven::host::effect

PLOVEN_INTERFACE(ploven::host::effect::ISimpleEffect, ploven::host::effect::IEffect)
