/*
 * Puts a C interface over Veltra: each exported function forwards to its CVeltra counterpart,
 * which runs the matching Veltra call inside BoundaryGuard. Failures reach the host in two ways:
 * an exception is printed and replaced by the failure value, while an unknown handle or a refused
 * setting comes back as a plain value with nothing printed. Processing does the most work here: it
 * binds the host callback to the engine's record, lets Veltra fill the record's planar block, then
 * interleaves that block into the host's buffer.
 */
#include "veltra/callback/CVeltra.h"

#include <cstdio>
#include <string>

#include "ploven/common/utils/Exceptions.h"
#include "veltra/callback/BoundaryGuard.h"
#include "veltra/callback/Veltra.h"

namespace veltra::callback {

namespace {

// Planar block to the host's frame-major buffer: output[f * channels + c] = block[c][f].
void interleave(const ploven::common::AudioBlock& block, int32_t frames, int32_t channels, float* output) {
  // Checked before the first write, so a bad count leaves the host's buffer untouched.
  if (frames > block.frames() || channels > block.channels()) {
    throw ploven::common::utils::OutOfRange("engine reported " + std::to_string(frames) + " frames for a block of " +
                                            std::to_string(block.frames()));
  }
  for (int32_t c = 0; c < channels; ++c) {
    const float* in = block[c].data();
    float* out = output + c;
    for (int32_t f = 0; f < frames; ++f) {
      // With 2 channels, frame 3 of channel 1 goes to output[3 * 2 + 1], which is output[7]. The
      // index is widened before multiplying so that it cannot overflow int32_t.
      out[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels)] = in[f];
    }
  }
}

// Names the engine of a failed call; runs only when there is a failure to report.
auto engine(int64_t handle) {
  // Captures the handle by value, because the lambda outlives this function's parameter.
  return [handle] { return Veltra::describeEngine(handle); };
}

}  // namespace

int64_t CVeltra::createEngine(veltra_ThreadContext* /*thread*/, float sampleRate, int32_t channels, double ratio,
                              int32_t quality, float transientSensivity) noexcept {
  // Capturing by reference is enough here: the guard calls this, if at all, before createEngine
  // returns.
  const auto subject = [&] {
    return "a new engine (" + Veltra::describeSettings(sampleRate, channels, ratio, quality, transientSensivity) + ")";
  };
  return BoundaryGuard::call("veltra_createEngine", "veltra::callback::CVeltra::createEngine", int64_t{0}, subject, [&] {
    const int64_t handle = Veltra::createEngine(sampleRate, channels, ratio, quality, transientSensivity);
    // Veltra returns -1 for settings out of range without throwing, so the host gets 0 and no
    // report is printed.
    return handle < 1 ? int64_t{0} : handle;
  });
}

int32_t CVeltra::destroyEngine(veltra_ThreadContext* /*thread*/, int64_t handle) noexcept {
  return BoundaryGuard::call("veltra_destroyEngine", "veltra::callback::CVeltra::destroyEngine", int32_t{0},
                             engine(handle), [&] { return Veltra::destroyEngine(handle); });
}

int32_t CVeltra::getOutputChunkLength(veltra_ThreadContext* /*thread*/, int64_t handle) noexcept {
  return BoundaryGuard::call("veltra_getOutputChunkLength", "veltra::callback::CVeltra::getOutputChunkLength",
                             int32_t{-1}, engine(handle), [&] { return Veltra::getOutputChunkLength(handle); });
}

double CVeltra::prepareRealtime(veltra_ThreadContext* /*thread*/, int64_t handle, double ratio) noexcept {
  // -1.0 also comes back, unreported, for an unknown handle or a ratio outside 0.25 to 4.
  return BoundaryGuard::call("veltra_prepareRealtime", "veltra::callback::CVeltra::prepareRealtime", -1.0,
                             engine(handle), [&] { return Veltra::prepareRealtime(handle, ratio); });
}

int32_t CVeltra::process(veltra_ThreadContext* /*thread*/, int64_t handle, CAudioCallback callback,
                         float* output) noexcept {
  return BoundaryGuard::call("veltra_process", "veltra::callback::CVeltra::process", int32_t{-1}, engine(handle), [&] {
    // Holding the record keeps its block alive for the interleaving even if another thread
    // destroys the engine meanwhile.
    const std::shared_ptr<VeltraEngine> record = Veltra::find(handle);
    if (!record) {
      return int32_t{-1};
    }
    // Refused before anything runs, so no input is consumed and no output is lost.
    if (callback == nullptr) {
      throw ploven::common::utils::InvalidArgument("input callback is null");
    }
    if (output == nullptr) {
      throw ploven::common::utils::InvalidArgument("output buffer is null");
    }
    const int32_t channels = record->info.channels;
    // Must come before Veltra::process, whose reads call whatever callback the wrapper holds at
    // that moment.
    record->callbackWrapper.setCallback(callback);
    const int32_t n = Veltra::process(handle, record->callbackWrapper);
    // Veltra::process looks the handle up again and returns -1 if the engine has gone or no frame
    // was produced; the output then stays as it was. Otherwise the host's buffer needs room for n
    // * channels floats.
    if (n >= 1) {
      interleave(record->buffers.view(), n, channels, output);
    }
    return n;
  });
}

int CVeltra::main() {
  std::fputs("Veltra Audio Time Stretch version " VELTRA_VERSION_STRING "\n", stdout);
  // Flushing here lets a failed write show up as exit status 1.
  return std::fflush(stdout) == 0 ? 0 : 1;
}

}  // namespace veltra::callback

using veltra::callback::CVeltra;

extern "C" {

int64_t veltra_createEngine(veltra_ThreadContext* thread, float sampleRate, int32_t channels, double ratio,
                            int32_t quality, float transientSensitivity) noexcept {
  return CVeltra::createEngine(thread, sampleRate, channels, ratio, quality, transientSensitivity);
}

int32_t veltra_destroyEngine(veltra_ThreadContext* thread, int64_t handle) noexcept {
  return CVeltra::destroyEngine(thread, handle);
}

int32_t veltra_getOutputChunkLength(veltra_ThreadContext* thread, int64_t handle) noexcept {
  return CVeltra::getOutputChunkLength(thread, handle);
}

double veltra_prepareRealtime(veltra_ThreadContext* thread, int64_t handle, double ratio) noexcept {
  return CVeltra::prepareRealtime(thread, handle, ratio);
}

int32_t veltra_process(veltra_ThreadContext* thread, int64_t handle, veltra_AudioCallback callback,
                       float* output) noexcept {
  return CVeltra::process(thread, handle, callback, output);
}

}  // extern "C"
