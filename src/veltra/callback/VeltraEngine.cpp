/*
 * Gathers the parts of one registered engine into a single record and releases the callback's
 * scratch memory when the record is closed or destroyed.
 */
#include "veltra/callback/VeltraEngine.h"

#include <utility>

namespace veltra::callback {

// Inside the initialisers, info, settings and buffers name the parameters, not the members.
// primingReader is not listed and starts out null.
VeltraEngine::VeltraEngine(const VeltraInputInfo& info, std::unique_ptr<ProcessingInfo> processingInfo,
                           std::unique_ptr<ploven::host::effect::IPullEffect> plugin,
                           ploven::common::AudioBuffer buffers, Settings settings)
    : info(info),
      settings(settings),
      processingInfo(std::move(processingInfo)),
      plugin(std::move(plugin)),
      source(info),
      callbackWrapper(info.channels),
      buffers(std::move(buffers)) {}

VeltraEngine::VeltraEngine(const VeltraInputInfo& info, std::unique_ptr<ProcessingInfo> processingInfo,
                           std::unique_ptr<ploven::host::effect::IPullEffect> plugin,
                           ploven::common::AudioBuffer buffers)
    : VeltraEngine(info, std::move(processingInfo), std::move(plugin), std::move(buffers), Settings{}) {}

// Also runs after an explicit close(), so callbackWrapper.close() must tolerate a second call.
VeltraEngine::~VeltraEngine() { close(); }

void VeltraEngine::close() { callbackWrapper.close(); }

}  // namespace veltra::callback
