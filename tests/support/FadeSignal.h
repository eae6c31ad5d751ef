#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace testing_support {

// A stream that walks every float exponent down to zero, so that the engines meet subnormal
// samples, spectra and powers: a signal, its fade to digital silence (halving every few frames down
// to 2^-160), silence, a tail at 2^-50 (about -300 dB) and one at 2^-135 (the samples themselves
// subnormal). Interleaved. Built from exact float steps and ldexp only, so it is the same bits on
// every machine and libm; build it in the default floating-point environment.
inline std::vector<float> fadeToSilence(int32_t channels, int64_t frames) {
  std::vector<float> out(static_cast<std::size_t>(frames) * static_cast<std::size_t>(channels));
  uint32_t lcg = 2024u;
  const int64_t fadeBegin = frames * 3 / 10;
  const int64_t fadeEnd = frames * 6 / 10;
  const int64_t tailBegin = frames * 7 / 10;
  const int64_t subnormalBegin = frames * 85 / 100;
  for (int64_t f = 0; f < frames; ++f) {
    for (int32_t c = 0; c < channels; ++c) {
      lcg = lcg * 1664525u + 1013904223u;
      // A triangle rising by 2^-8 per frame, then falling, plus noise: exact in float.
      const int64_t half = 50 + 17 * c;
      const int64_t phase = f % (2 * half);
      const int64_t level = phase < half ? phase - half / 2 : half + half / 2 - phase;
      float x = static_cast<float>(level) * 0x1p-8f;
      x += static_cast<float>(static_cast<int32_t>(lcg >> 16) - 32768) * 0x1p-18f;
      int exponent = 0;
      if (f >= fadeBegin && f < fadeEnd) {
        exponent = -static_cast<int>((f - fadeBegin) * 160 / (fadeEnd - fadeBegin));
      } else if (f >= fadeEnd && f < tailBegin) {
        x = 0.0f;
      } else if (f >= tailBegin) {
        exponent = f < subnormalBegin ? -50 : -135;
      }
      out[static_cast<std::size_t>(f) * static_cast<std::size_t>(channels) + static_cast<std::size_t>(c)] =
          std::ldexp(x, exponent);
    }
  }
  return out;
}

}  // namespace testing_support
