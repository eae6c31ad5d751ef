#pragma once

#include <span>
#include <vector>

namespace vrex::stft {

// One channel's ring of the last R input samples. `writePos` is where the next sample goes,
// which is also the oldest sample held.
class StftBuffer final {
 public:
  explicit StftBuffer(int resolution);

  // Appends samples (at most R), overwriting the oldest.
  void write(std::span<const float> input);
  // frame[i] = window[i] * (i-th oldest sample), for i < R: the last R samples, windowed.
  void fillWindowedFrame(std::span<const float> window, std::span<float> frame) const;

  std::span<const float> getSamples() const { return m_samples; }
  int getWritePos() const { return m_writePos; }

 private:
  std::vector<float> m_samples;
  int m_writePos = 0;
};

}  // namespace vrex::stft
