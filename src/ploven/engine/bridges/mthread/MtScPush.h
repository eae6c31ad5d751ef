#pragma once

#include "ploven/engine/bridges/mthread/MtBase.h"
#include "ploven/plugin/IPushEffect.h"

namespace ploven::engine::bridges::mthread {

// A single-channel push plugin run on worker threads.
// Nothing in this library creates one.
class MtScPush : public MtBase, public plugin::IPushEffect {
};

}  // namespace ploven::engine::bridges::mthread
