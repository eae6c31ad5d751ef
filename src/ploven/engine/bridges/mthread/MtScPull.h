#pragma once

#include "ploven/engine/bridges/mthread/MtBase.h"
#include "ploven/plugin/IPullEffect.h"
#include "ploven/common/ISingleChanAudioSource.h"

namespace ploven::engine::bridges::mthread {

// A single-channel pull plugin run on worker threads.
// Nothing in this library creates one.
class MtScPull : public MtBase, public plugin::IPullEffect, public common::ISingleChanAudioSource {
};

}  // namespace ploven::engine::bridges::mthread
