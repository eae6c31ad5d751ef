#pragma once

#include "ploven/engine/bridges/mthread/IProcessedFramesMonitor.h"
#include "ploven/engine/bridges/mthread/serial/ISerialSectionHandler.h"
#include "ploven/plugin/IPlugin.h"
#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/IStartStop.h"

namespace ploven::engine::bridges::mthread {

// Common base of the multi-threaded bridges: a worker pool sized from the plugin's total channel count, the begin callback run as a task.
// Nothing in this library creates one.
class MtBase : public virtual plugin::IPlugin, public plugin::opt::callback::IStartStop, public plugin::opt::callback::IBeginProcessing, public serial::ISerialSectionHandler, public IProcessedFramesMonitor {
};

}  // namespace ploven::engine::bridges::mthread
