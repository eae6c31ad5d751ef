#pragma once

#include "ploven/engine/bridges/mthread/BridgeMcSimpleBase.h"
#include "ploven/plugin/IMultiChanPushEffect.h"
#include "ploven/plugin/opt/thread/IDuplicatable.h"

namespace ploven::engine::bridges::mthread {

// A multi-channel in-place effect presented as a multi-channel push plugin.
// Nothing in this library creates one.
class BridgeMcSimpleAsPush : public BridgeMcSimpleBase, public plugin::IMultiChanPushEffect, public plugin::opt::thread::IDuplicatable {
};

}  // namespace ploven::engine::bridges::mthread
