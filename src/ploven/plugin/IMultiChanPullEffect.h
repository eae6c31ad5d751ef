#pragma once

#include "ploven/common/reflect/InterfaceDecl.h"
#include <cstdint>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "ploven/plugin/IPlugin.h"

namespace ploven::plugin {

// A multi-channel effect that reads whatever input it needs from a source.
class IMultiChanPullEffect : public virtual IPlugin {
 public:
  // Fills every channel of `output` from frame 0 and returns the valid frames written; fewer
  // than output.frames() means the effect's output has ended.
  virtual int32_t process(common::IMultiChanAudioSource& source, const common::AudioBlock& output) = 0;
};

}  // namespace ploven::plugin

PLOVEN_INTERFACE(ploven::plugin::IMultiChanPullEffect, ploven::plugin::IPlugin)
