#pragma once

#include "ploven/engine/bridges/mthread/MtBase.h"
#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/common/IMultiChanAudioSource.h"

namespace ploven::engine::bridges::mthread {

// A multi-channel pull plugin run on worker threads.
// Nothing in this library creates one.
class MtMcPull : public MtBase, public plugin::IMultiChanPullEffect, public common::IMultiChanAudioSource {
 public:
  class SourceTask;
  class PullProcessTask;
};

}  // namespace ploven::engine::bridges::mthread
