#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vrex::utils::buffer {

// Delays whole blocks by a fixed number of calls: each call hands back the block passed
// `delay` calls earlier (zeros at first).
class DelayArrayBuffer final {
 public:
  // delay and length must be >= 0.
  DelayArrayBuffer(int32_t delay, int32_t length);

  // Replaces block[0, length) by the block of `delay` calls earlier; block must hold at
  // least length floats.
  void delay(std::span<float> block);

 private:
  std::vector<std::vector<float>> m_slots;
  int32_t m_slotCount;
  int32_t m_length;
  int32_t m_slotPos = 0;
};

}  // namespace vrex::utils::buffer
