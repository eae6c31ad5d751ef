#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "veltra.h"

// A whole mono signal stretched through the exported functions, for the tests and tools that
// measure the output as a host gets it. Empty when the engine cannot be created.
namespace testing_support {

struct ApiInput {
  const std::vector<float>* samples = nullptr;
  std::size_t position = 0;
  static inline thread_local ApiInput* current = nullptr;

  static int32_t callback(float* out, int32_t wanted) {
    ApiInput& in = *current;
    const std::size_t left = in.samples->size() - in.position;
    const int32_t n = left < static_cast<std::size_t>(wanted) ? static_cast<int32_t>(left) : wanted;
    std::memcpy(out, in.samples->data() + in.position, static_cast<std::size_t>(n) * sizeof(float));
    in.position += static_cast<std::size_t>(n);
    return n;
  }
};

inline std::vector<float> stretchThroughApi(const std::vector<float>& input, float rate, double ratio, int quality,
                                            float sensitivity) {
  ApiInput in{&input, 0};
  ApiInput::current = &in;
  std::vector<float> out;
  const int64_t handle = veltra_createEngine(nullptr, rate, 1, ratio, quality, sensitivity);
  if (handle < 1) {
    return out;
  }
  std::vector<float> buffer(static_cast<std::size_t>(veltra_getOutputChunkLength(nullptr, handle)));
  for (;;) {
    const int32_t n = veltra_process(nullptr, handle, &ApiInput::callback, buffer.data());
    if (n < 1) {
      break;
    }
    out.insert(out.end(), buffer.begin(), buffer.begin() + n);
  }
  veltra_destroyEngine(nullptr, handle);
  ApiInput::current = nullptr;
  return out;
}

}  // namespace testing_support
