#pragma once

#include <cstdint>
#include <vector>

#include "marlith/dsp/AverageBuffer.h"

namespace vrex::utils {

// Smooths a value by running means in series: each stage averages the previous stage's
// mean, so three stages of length L form a bell-shaped kernel of 3L - 2 taps.
class MultiAvgBuffer final {
 public:
  // length must be >= 1.
  MultiAvgBuffer(int32_t stageCount, int32_t length);

  // Pushes a value through every stage; returns the last stage's mean.
  float push(float value);
  float getValue() const;
  // Delay of the cascade's centre, in pushes: ((length - 1) / 2) * stages.
  float getLatency() const;

 private:
  int32_t m_length;
  std::vector<marlith::dsp::AverageBuffer> m_stages;
};

}  // namespace vrex::utils
