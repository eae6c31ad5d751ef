#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "veltra.h"

// A mono signal stretched through the exported functions, from creation to the end of the
// stream: the host loop of the tests and measuring tools that run the library from outside.
namespace testing_support {

struct MonoInput {
  const std::vector<float>* samples = nullptr;
  std::size_t position = 0;
  static thread_local MonoInput current;

  static int32_t callback(float* out, int32_t wanted) {
    MonoInput& in = current;
    const std::size_t left = in.samples->size() - in.position;
    const int32_t n = left < static_cast<std::size_t>(wanted) ? static_cast<int32_t>(left) : wanted;
    std::memcpy(out, in.samples->data() + in.position, static_cast<std::size_t>(n) * sizeof(float));
    in.position += static_cast<std::size_t>(n);
    return n;
  }
};
inline thread_local MonoInput MonoInput::current;

// The whole output, or nothing when the engine cannot be created. `ok`, when given, tells
// whether the engine was created and destroyed as it should be.
inline std::vector<float> stretchMono(const std::vector<float>& input, float rate, double ratio, int32_t quality,
                                      float sensitivity, bool* ok = nullptr) {
  MonoInput::current = MonoInput{&input, 0};
  std::vector<float> out;
  const int64_t handle = veltra_createEngine(nullptr, rate, 1, ratio, quality, sensitivity);
  if (ok != nullptr) {
    *ok = handle >= 1;
  }
  if (handle < 1) {
    return out;
  }
  std::vector<float> buffer(static_cast<std::size_t>(veltra_getOutputChunkLength(nullptr, handle)));
  for (;;) {
    const int32_t n = veltra_process(nullptr, handle, &MonoInput::callback, buffer.data());
    if (n < 1) {
      break;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  const int32_t destroyed = veltra_destroyEngine(nullptr, handle);
  if (ok != nullptr) {
    *ok = destroyed == 1;
  }
  return out;
}

}  // namespace testing_support
