#pragma once

#include "ploven/engine/bridges/mthread/MtBase.h"
#include "ploven/plugin/IMultiChanPushEffect.h"

namespace ploven::engine::bridges::mthread {

// A multi-channel push plugin run on worker threads.
// Nothing in this library creates one.
class MtMcPush : public MtBase, public plugin::IMultiChanPushEffect {
};

}  // namespace ploven::engine::bridges::mthread
