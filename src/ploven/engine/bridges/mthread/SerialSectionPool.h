#pragma once

#include "ploven/plugin/opt/thread/ISerialSectionPool.h"

namespace ploven::engine::bridges::mthread {

// Hands out serial sections to the workers of a multi-threaded bridge.
// Nothing in this library creates one.
class SerialSectionPool : public plugin::opt::thread::ISerialSectionPool {
};

}  // namespace ploven::engine::bridges::mthread
