/*
 * Turns sample rates, sizes and frequencies into integers for block-based processing, with no
 * state between calls. The list overload applies the scalar size rule to each entry, and the Hz
 * conversion divides by the sample rate before handing over to the normalized one. Both
 * power-of-two searches throw above 2^30, the largest power an int holds.
 */
#include "marlith/audio/AudioMath.h"

#include <cmath>
#include <cstdint>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::audio {

namespace {
constexpr int kMaxPowerOf2 = 1 << 30;
}

int AudioMath::adjustPowerOf2(int size, double reference, double rate) {
  const double r = rate / reference;
  if (r < 0.707) {
    // With reference 44100 and rate 11025, r is 0.25, below 0.707 and 0.3535 but not 0.17675, so
    // 2048 becomes 512.
    size = size / 2;
    double t = 0.3535;
    while (r < t) {
      size = size / 2;
      t = t * 0.5;
    }
  } else {
    // NaN lands here and leaves the size unchanged.
    double t = 0.707 * 2.0;
    while (r > t) {
      // A shift, wrapping as the hardware does rather than overflowing a signed int.
      size = static_cast<int>(static_cast<uint32_t>(size) << 1);
      t = t * 2.0;
    }
  }
  return size;
}

std::vector<int> AudioMath::adjustPowerOf2(std::span<const int> sizes, double reference, double rate) {
  std::vector<int> result(sizes.begin(), sizes.end());
  for (int& s : result) {
    s = adjustPowerOf2(s, reference, rate);
  }
  return result;
}

int AudioMath::getCeilingPowerOf2(int n) {
  if (n < 2) {
    return 1;
  }
  if (n > kMaxPowerOf2) {
    throw ploven::common::utils::InvalidArgument("no int power of two reaches the size");
  }
  int p = 2;
  while (p < n) {
    // The check above keeps this doubling from overflowing; 1000 gives 1024, and 1024 stays.
    p *= 2;
  }
  return p;
}

int AudioMath::nearestPowerOf2(double x) {
  if (x > static_cast<double>(kMaxPowerOf2)) {
    throw ploven::common::utils::InvalidArgument("no int power of two reaches the value");
  }
  int p = 2;
  // Rounds up only: 1025 gives 2048. NaN fails both comparisons and gives 2.
  while (x > static_cast<double>(p)) {
    p *= 2;
  }
  return p;
}

int AudioMath::freq2bin(double freq, double sampleRate, int fftSize) {
  return normalizedFreq2bin(freq / sampleRate, fftSize);
}

int AudioMath::normalizedFreq2bin(double f, int fftSize) {
  return ploven::common::utils::toInt(f * static_cast<double>(fftSize) + 0.4999);
}

std::vector<int> AudioMath::round(std::span<const double> v) {
  std::vector<int> result(v.size());
  for (std::size_t i = 0; i < v.size(); ++i) {
    const double x = v[i];
    // floor(x) + 1 exactly when the fraction is at least one half; x − floor(x) is exact.
    double r = std::floor(x);
    // Adding 0.5 before the floor could itself round up, taking the double just below 0.5 to 1.
    // Here −2.5 gives −2.
    if (x - r >= 0.5) {
      r += 1.0;
    }
    const int64_t wide = ploven::common::utils::toLong(r);
    result[i] = static_cast<int>(static_cast<uint32_t>(static_cast<uint64_t>(wide)));
  }
  return result;
}

}  // namespace marlith::audio
