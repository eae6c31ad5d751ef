#pragma once

#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A single-channel pull effect as a host sees it. This library never drives this shape.
class ISingleChanPullEffect : public virtual IEffect {};

}  // namespace ploven::host::effect
