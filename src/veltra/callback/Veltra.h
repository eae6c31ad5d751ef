#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "veltra/callback/CAudioCallbackWrapper.h"
#include "veltra/callback/EngineRegistry.h"
#include "veltra/callback/VeltraEngine.h"

namespace veltra::callback {

// The five engine operations over the process-wide registry. Failures are exceptions here;
// CVeltra turns them into the C values.
class Veltra final {
 public:
  Veltra() = delete;

  // A handle >= 1, or -1 for settings out of range (NaN included).
  static int64_t createEngine(float sampleRate, int32_t channels, double ratio, int32_t quality,
                              float transientSensivity);
  // 1 when the engine was removed, 0 when there was none.
  static int32_t destroyEngine(int64_t handle);
  // Frames per process call, or -1 for an unknown handle.
  static int32_t getOutputChunkLength(int64_t handle);
  // Output frames by which the primed engine lags an ideal stretcher, or -1.0 for an unknown
  // handle or a ratio outside the engine range.
  static double prepareRealtime(int64_t handle, double ratio);
  // Runs one chunk into the record's planar block; frames produced (>= 1), or -1 for an unknown
  // handle or when nothing was produced.
  static int32_t process(int64_t handle, CAudioCallbackWrapper& callbackWrapper);

  // Stores a built record under the next handle and returns the handle.
  static int64_t registerEngine(std::shared_ptr<VeltraEngine> record);
  // The registered record, or null.
  static std::shared_ptr<VeltraEngine> find(int64_t handle);

  // "engine <handle> (quality ..., ... Hz, ... channels, ratio ..., transient sensitivity ...)",
  // naming the engine in a failure report.
  static std::string describeEngine(int64_t handle);
  static std::string describeSettings(float sampleRate, int32_t channels, double ratio, int32_t quality,
                                      float transientSensivity);

  // Frames of the host callback's scratch buffer reserved at creation: the started plugin's
  // longest read of its input.
  static int32_t scratchFrames(ploven::host::effect::IPullEffect& plugin);

  // Priming runs after the first: (int)(x * 30) with x = ratio, or 1 / ratio below 1.
  static int32_t primingRuns(double ratio);
  // The priming result for a lag in output frames: the lag itself, but never the failure value.
  static double primingLag(double lag);

 private:
  static EngineRegistry& registry();
};

}  // namespace veltra::callback
