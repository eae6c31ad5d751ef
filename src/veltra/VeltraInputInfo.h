#pragma once

#include <cstdint>

namespace veltra {

// The stream settings of one engine, as the host passed them at creation.
struct VeltraInputInfo final {
  float sampleRate = 0.0f;  // Hz
  int32_t channels = 0;
};

}  // namespace veltra
