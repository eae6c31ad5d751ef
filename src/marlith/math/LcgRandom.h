#pragma once

#include <cstdint>

namespace marlith::math {

// The 48-bit linear congruential generator (multiplier 0x5DEECE66D, addend 0xB) from which
// every random value of the engines is drawn, so that output is reproducible bit for bit.
class LcgRandom final {
 public:
  explicit LcgRandom(int64_t seed = 0) { setSeed(seed); }

  void setSeed(int64_t seed) { m_state = (static_cast<uint64_t>(seed) ^ kMultiplier) & kMask; }

  // The top `bits` bits (1 to 32) of the new state, as a signed 32-bit value.
  int32_t next(int bits) {
    m_state = (m_state * kMultiplier + kAddend) & kMask;
    return static_cast<int32_t>(static_cast<uint32_t>(m_state >> (48 - bits)));
  }

  // Uniform in [0, 1): 24 random bits.
  float nextFloat() { return static_cast<float>(next(24)) * 0x1.0p-24f; }
  // Uniform in [0, 1): 53 random bits from two draws.
  double nextDouble() {
    const int64_t high = next(26);
    const int64_t low = next(27);
    return static_cast<double>((high << 27) + low) * 0x1.0p-53;
  }

 private:
  static constexpr uint64_t kMultiplier = 0x5DEECE66DULL;
  static constexpr uint64_t kAddend = 0xBULL;
  static constexpr uint64_t kMask = (uint64_t{1} << 48) - 1;

  uint64_t m_state = 0;
};

}  // namespace marlith::math
