#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A multi-channel push effect as a host sees it. This library never drives this shape.
class IPushEffect : public virtual IEffect {};

}  // namespace ploven::host::effect

PLOVEN_INTERFACE(ploven::host::effect::IPushEffect, ploven::host::effect::IEffect)
