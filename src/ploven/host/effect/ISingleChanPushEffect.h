#pragma once

#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A single-channel push effect as a host sees it. This library never drives this shape.
class ISingleChanPushEffect : public virtual IEffect {};

}  // namespace ploven::host::effect
