#pragma once

#include <cstdint>

#include "veltra.h"
#include "veltra/callback/CAudioCallback.h"

namespace veltra::callback {

// The five C entry points. Each forwards to Veltra, stops every failure at the boundary and
// turns the result into the documented C value. The per-thread context is not read.
class CVeltra final {
 public:
  CVeltra() = delete;

  // A handle >= 1, or 0.
  static int64_t createEngine(veltra_ThreadContext* thread, float sampleRate, int32_t channels, double ratio,
                              int32_t quality, float transientSensivity) noexcept;
  // 1 when an engine was removed, else 0.
  static int32_t destroyEngine(veltra_ThreadContext* thread, int64_t handle) noexcept;
  // Frames, or -1.
  static int32_t getOutputChunkLength(veltra_ThreadContext* thread, int64_t handle) noexcept;
  // Output frames of lag after priming, or -1.0.
  static double prepareRealtime(veltra_ThreadContext* thread, int64_t handle, double ratio) noexcept;
  // Frames written to `output` (interleaved), or -1.
  static int32_t process(veltra_ThreadContext* thread, int64_t handle, CAudioCallback callback,
                         float* output) noexcept;

  // The library started as a program: prints its version line. Returns the exit status.
  static int main();
};

}  // namespace veltra::callback
