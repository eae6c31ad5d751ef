#pragma once

#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/ILoadUnload.h"
#include "ploven/plugin/opt/callback/IStartStop.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "ploven/plugin/opt/spec/ITimeLocal.h"
#include "ploven/plugin/opt/thread/IHasSerialSections.h"

namespace ploven::engine::bridges::mthread {

// Common base of the adapters that give a multi-channel in-place effect a stream shape.
// Nothing in this library creates one.
class BridgeMcSimpleBase : public plugin::opt::callback::ILoadUnload, public plugin::opt::callback::IStartStop, public plugin::opt::callback::IBeginProcessing, public plugin::opt::thread::IHasSerialSections, public plugin::opt::spec::ITimeLocal, public plugin::opt::spec::IFixedChunkLength {
 public:
  // No fixed chunk length.
  int32_t getFixedChunkLength() override { return -1; }
};

}  // namespace ploven::engine::bridges::mthread
