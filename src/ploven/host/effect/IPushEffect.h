#pragma once

#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A multi-channel push effect as a host sees it. This library never drives this shape.
class IPushEffect : public virtual IEffect {};

}  // namespace ploven::host::effect
