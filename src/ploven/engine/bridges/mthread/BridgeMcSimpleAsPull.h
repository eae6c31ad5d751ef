#pragma once

#include "ploven/engine/bridges/mthread/BridgeMcSimpleBase.h"
#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/plugin/opt/thread/IDuplicatable.h"

namespace ploven::engine::bridges::mthread {

// A multi-channel in-place effect presented as a multi-channel pull plugin.
// Nothing in this library creates one.
class BridgeMcSimpleAsPull : public BridgeMcSimpleBase, public plugin::IMultiChanPullEffect, public plugin::opt::thread::IDuplicatable {
};

}  // namespace ploven::engine::bridges::mthread
