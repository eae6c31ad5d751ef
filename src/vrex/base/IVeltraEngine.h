#pragma once

#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/IStartStop.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "ploven/plugin/opt/spec/ILatency.h"
#include "ploven/plugin/opt/spec/IMaxReadLength.h"
#include "ploven/plugin/opt/spec/IRequiredBeforeAfter.h"

namespace vrex::base {

// What the time-stretch plugin needs of the engine it builds for a quality: a pull effect
// with a fixed chunk, a latency, and a start and begin step. The plugin calls
// getFixedChunkLength, startProcessing, beginProcessing, getLatency, getMaxReadLength and
// process; the stop and required-before/after operations are never called.
class IVeltraEngine : public ploven::plugin::IMultiChanPullEffect,
                      public ploven::plugin::opt::callback::IStartStop,
                      public ploven::plugin::opt::callback::IBeginProcessing,
                      public ploven::plugin::opt::spec::IFixedChunkLength,
                      public ploven::plugin::opt::spec::ILatency,
                      public ploven::plugin::opt::spec::IMaxReadLength,
                      public ploven::plugin::opt::spec::IRequiredBeforeAfter {};

}  // namespace vrex::base
