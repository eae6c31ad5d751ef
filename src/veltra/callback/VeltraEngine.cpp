#include "veltra/callback/VeltraEngine.h"

#include <utility>

namespace veltra::callback {

VeltraEngine::VeltraEngine(const VeltraInputInfo& info, std::unique_ptr<ProcessingInfo> processingInfo,
                           std::unique_ptr<ploven::host::effect::IPullEffect> plugin,
                           ploven::common::AudioBuffer buffers)
    : info(info),
      processingInfo(std::move(processingInfo)),
      plugin(std::move(plugin)),
      source(info),
      callbackWrapper(info.channels),
      buffers(std::move(buffers)) {}

VeltraEngine::~VeltraEngine() { close(); }

void VeltraEngine::close() { callbackWrapper.close(); }

}  // namespace veltra::callback
