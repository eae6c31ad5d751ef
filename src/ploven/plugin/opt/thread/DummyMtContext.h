#pragma once

#include "ploven/plugin/opt/thread/IMtContext.h"

namespace ploven::plugin::opt::thread {

// A context of one thread.
class DummyMtContext final : public IMtContext {
 public:
  int32_t getNbThreads() override { return 1; }
  bool isMultiCore() override { return false; }
};

}  // namespace ploven::plugin::opt::thread
