#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <cstdint>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "ploven/host/effect/IEffect.h"

namespace ploven::host::effect {

// A multi-channel pull effect as a host sees it: the shape the library asks for.
class IPullEffect : public virtual IEffect {
 public:
  // Fills `output` from frame 0 with input read from `source` (the host's input for this call)
  // and returns the valid frames written.
  virtual int32_t process(common::IMultiChanAudioSource& source, const common::AudioBlock& output) = 0;
};

}  // namespace ploven::host::effect

PLOVEN_INTERFACE(ploven::host::effect::IPullEffect, ploven::host::effect::IEffect)
