#pragma once

#include <memory>

#include "ploven/common/PlanarView.h"
#include "ploven/host/effect/IPullEffect.h"
#include "veltra/ProcessingInfo.h"
#include "veltra/VeltraInputInfo.h"
#include "veltra/callback/AudioSource.h"
#include "veltra/callback/CAudioCallbackWrapper.h"
#include "veltra/callback/SilenceReader.h"

namespace veltra::callback {

// One registered engine: the pull effect around the time-stretch plugin and everything a
// process call needs beside it. Held through shared ownership, so that a record removed from
// the registry stays whole until the last call that found it has returned.
class VeltraEngine final {
 public:
  // The stretch settings the engine was created with, kept to name the engine in failure
  // reports; quality 0 when they are unknown.
  struct Settings {
    double ratio = 0.0;
    int32_t quality = 0;
    float transientSensivity = 0.0f;
  };

  VeltraEngine(const VeltraInputInfo& info, std::unique_ptr<ProcessingInfo> processingInfo,
               std::unique_ptr<ploven::host::effect::IPullEffect> plugin, ploven::common::AudioBuffer buffers,
               Settings settings);
  // Settings unknown.
  VeltraEngine(const VeltraInputInfo& info, std::unique_ptr<ProcessingInfo> processingInfo,
               std::unique_ptr<ploven::host::effect::IPullEffect> plugin, ploven::common::AudioBuffer buffers);
  ~VeltraEngine();
  VeltraEngine(const VeltraEngine&) = delete;
  VeltraEngine& operator=(const VeltraEngine&) = delete;

  // Frees the callback's scratch buffer.
  void close();

  const VeltraInputInfo info;
  const Settings settings;
  // The wrapper keeps a reference to the info it was loaded and started with, so the info
  // outlives it (members are destroyed in reverse order).
  const std::unique_ptr<ProcessingInfo> processingInfo;
  const std::unique_ptr<ploven::host::effect::IPullEffect> plugin;
  AudioSource source;
  CAudioCallbackWrapper callbackWrapper;
  // channels x chunk frames; every run, priming included, writes here first.
  ploven::common::AudioBuffer buffers;
  // The reader of the last priming; it stays the source's reader until the next process call.
  std::unique_ptr<SilenceReader> primingReader;
};

}  // namespace veltra::callback
