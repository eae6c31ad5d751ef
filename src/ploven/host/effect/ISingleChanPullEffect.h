#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A single-channel pull effect as a host sees it. This library never drives this shape.
class ISingleChanPullEffect : public virtual IEffect {};

}  // namespace ploven::host::effect

PLOVEN_INTERFACE(ploven::host::effect::ISingleChanPullEffect, ploven::host::effect::IEffect)
