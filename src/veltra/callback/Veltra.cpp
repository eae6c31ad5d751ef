#include "veltra/callback/Veltra.h"

#include <cmath>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/reflect/Value.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "ploven/engine/PluginToHostWrapper.h"
#include "ploven/host/StaticLoader.h"
#include "vrex/VeltraTimeStretch.h"

namespace veltra::callback {

using marlith::utils::GlobalSettings;
using ploven::common::reflect::Value;

namespace {

constexpr double minRatio = 0.25;
constexpr double maxRatio = 4.0;

// Comparisons written so that NaN fails every one of them.
bool validSettings(float sampleRate, int32_t channels, double ratio, int32_t quality, float transientSensivity) {
  return sampleRate >= 32000.0f && sampleRate <= 192000.0f && channels >= 1 && channels <= 8 && ratio >= minRatio &&
         ratio <= maxRatio && quality >= 1 && quality <= 5 && transientSensivity >= 0.0f &&
         transientSensivity <= 1.0f;
}

}  // namespace

EngineRegistry& Veltra::registry() {
  // Exists from the first call on and is never destroyed, so that a host thread still running
  // at process exit finds it intact.
  static EngineRegistry* engines = new EngineRegistry();
  return *engines;
}

std::shared_ptr<VeltraEngine> Veltra::find(int64_t handle) { return registry().find(handle); }

std::string Veltra::describeSettings(float sampleRate, int32_t channels, double ratio, int32_t quality,
                                     float transientSensivity) {
  char text[160];
  std::snprintf(text, sizeof text, "quality %d, %g Hz, %d channels, ratio %g, transient sensitivity %g", quality,
                static_cast<double>(sampleRate), channels, ratio, static_cast<double>(transientSensivity));
  return text;
}

std::string Veltra::describeEngine(int64_t handle) {
  std::string text = "engine " + std::to_string(handle);
  const std::shared_ptr<VeltraEngine> record = registry().find(handle);
  if (!record) {
    return text + " (not registered)";
  }
  const VeltraEngine::Settings& s = record->settings;
  if (s.quality == 0) {
    return text;
  }
  return text + " (" + describeSettings(record->info.sampleRate, record->info.channels, s.ratio, s.quality,
                                        s.transientSensivity) + ")";
}

int64_t Veltra::createEngine(float sampleRate, int32_t channels, double ratio, int32_t quality,
                             float transientSensivity) {
  if (!validSettings(sampleRate, channels, ratio, quality, transientSensivity)) {
    return -1;
  }
  GlobalSettings::realtimeFlag.set(true);

  std::unique_ptr<ploven::host::effect::IPullEffect> plugin =
      ploven::host::StaticLoader::getPlugin<ploven::host::effect::IPullEffect>(vrex::VeltraTimeStretch::declaration());
  if (!plugin) {
    throw ploven::common::utils::NullReference("no pull effect for the time-stretch plugin");
  }
  const VeltraInputInfo info{sampleRate, channels};
  auto processingInfo = std::make_unique<ProcessingInfo>(info);
  plugin->load(*processingInfo);
  plugin->setParameterValue("ratio", Value::ofDouble(ratio));
  plugin->setParameterValue("quality", Value::ofInt32(quality));
  plugin->setParameterValue("transientSensivity", Value::ofFloat(transientSensivity));
  plugin->startProcessing(*processingInfo);

  const int32_t chunk = plugin->getPreferredChunkLength();
  if (chunk < 0) {
    throw ploven::common::utils::OutOfRange("negative chunk length: " + std::to_string(chunk));
  }
  ploven::common::AudioBuffer buffers(channels, chunk);
  auto record = std::make_shared<VeltraEngine>(info, std::move(processingInfo), std::move(plugin), std::move(buffers),
                                               VeltraEngine::Settings{ratio, quality, transientSensivity});
  // The started chain knows the longest read it will make of its input; the host callback's
  // scratch gets that room now, so that no process call has to grow it.
  record->callbackWrapper.reserve(scratchFrames(*record->plugin));
  return registerEngine(std::move(record));
}

int32_t Veltra::scratchFrames(ploven::host::effect::IPullEffect& plugin) {
  auto* wrapper = dynamic_cast<ploven::engine::PluginToHostWrapper*>(&plugin);
  const int32_t frames = wrapper == nullptr ? -1 : wrapper->getMaxReadLength();
  if (frames < 0) {
    throw ploven::common::utils::InvalidState("the time-stretch plugin does not tell its longest input read");
  }
  return frames;
}

int64_t Veltra::registerEngine(std::shared_ptr<VeltraEngine> record) { return registry().add(std::move(record)); }

int32_t Veltra::destroyEngine(int64_t handle) {
  GlobalSettings::realtimeFlag.set(true);
  std::shared_ptr<VeltraEngine> record = registry().remove(handle);
  if (!record) {
    return 0;
  }
  // Dropping the last reference closes the record and frees its scratch buffer. A call on
  // another thread that still holds the record closes it when it returns instead.
  record.reset();
  return 1;
}

int32_t Veltra::getOutputChunkLength(int64_t handle) {
  GlobalSettings::realtimeFlag.set(true);
  std::shared_ptr<VeltraEngine> record = registry().find(handle);
  if (!record) {
    return -1;
  }
  return record->plugin->getPreferredChunkLength();
}

int32_t Veltra::process(int64_t handle, CAudioCallbackWrapper& callbackWrapper) {
  GlobalSettings::realtimeFlag.set(true);
  std::shared_ptr<VeltraEngine> record = registry().find(handle);
  if (!record) {
    return -1;
  }
  record->source.setReader(&callbackWrapper);
  const int32_t n = record->plugin->process(record->source, record->buffers.view());
  return n < 1 ? -1 : n;
}

int32_t Veltra::primingRuns(double ratio) {
  const double x = ratio > 1.0 ? ratio : 1.0 / ratio;
  return ploven::common::utils::toInt(x * 30.0);
}

double Veltra::prepareRealtime(int64_t handle, double ratio) {
  GlobalSettings::realtimeFlag.set(true);
  std::shared_ptr<VeltraEngine> record = registry().find(handle);
  if (!record) {
    return -1.0;
  }
  // The run count grows as 30 / ratio; outside the engine range (0 and NaN included) it would
  // be meaningless or practically endless, so such ratios are refused.
  if (!(ratio >= minRatio && ratio <= maxRatio)) {
    return -1.0;
  }
  // The record owns the reader: it stays the source's reader until the next process call.
  record->primingReader = std::make_unique<SilenceReader>();
  SilenceReader& silence = *record->primingReader;
  record->source.setReader(&silence);

  const ploven::common::AudioBlock block = record->buffers.view();
  const int64_t chunk = block.frames();
  record->plugin->process(record->source, block);
  int64_t produced = chunk;
  const int32_t runs = primingRuns(ratio);
  for (int32_t run = 0; run < runs; ++run) {
    record->plugin->process(record->source, block);
    produced += chunk;
  }
  // Priming read the same lengths as real input will; the host callback's scratch buffer gets
  // room for the longest now rather than in a later process call.
  record->callbackWrapper.reserve(record->source.largestRead());
  return primingLag(static_cast<double>(silence.counter()) * ratio - static_cast<double>(produced));
}

double Veltra::primingLag(double lag) {
  // -1.0 is the failure value; a lag of exactly one frame ahead takes the nearest value above
  // it, so a host can tell the two apart by the value alone.
  return lag == -1.0 ? std::nextafter(-1.0, 0.0) : lag;
}

}  // namespace veltra::callback
