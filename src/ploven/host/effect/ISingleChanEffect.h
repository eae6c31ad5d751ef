#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A single-channel in-place effect as a host sees it. This library never drives this shape.
class ISingleChanEffect : public virtual IEffect {};

}  // namespace ploven::host::effect

PLOVEN_INTERFACE(ploven::host::effect::ISingleChanEffect, ploven::host::effect::IEffect)
