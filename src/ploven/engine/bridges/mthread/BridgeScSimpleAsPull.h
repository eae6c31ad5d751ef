#pragma once

#include "ploven/engine/bridges/mthread/BridgeScSimpleBase.h"
#include "ploven/plugin/IPullEffect.h"
#include "ploven/plugin/opt/thread/IDuplicatable.h"

namespace ploven::engine::bridges::mthread {

// A single-channel in-place effect presented as a single-channel pull plugin.
// Nothing in this library creates one.
class BridgeScSimpleAsPull : public BridgeScSimpleBase, public plugin::IPullEffect, public plugin::opt::thread::IDuplicatable {
};

}  // namespace ploven::engine::bridges::mthread
