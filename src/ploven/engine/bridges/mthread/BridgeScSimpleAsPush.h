#pragma once

#include "ploven/engine/bridges/mthread/BridgeScSimpleBase.h"
#include "ploven/plugin/IPushEffect.h"
#include "ploven/plugin/opt/thread/IDuplicatable.h"

namespace ploven::engine::bridges::mthread {

// A single-channel in-place effect presented as a single-channel push plugin.
// Nothing in this library creates one.
class BridgeScSimpleAsPush : public BridgeScSimpleBase, public plugin::IPushEffect, public plugin::opt::thread::IDuplicatable {
};

}  // namespace ploven::engine::bridges::mthread
