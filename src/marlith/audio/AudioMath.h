#pragma once

#include <span>
#include <vector>

namespace marlith::audio {

// Block and FFT sizes adapted to the sample rate, frequency-to-bin conversion and rounding.
class AudioMath final {
 public:
  AudioMath() = delete;

  // size scaled by the power of two that suits rate / reference: halved below 0.707 (and again
  // for every further halving of the threshold), doubled above 1.414 (and again for every
  // doubling). Boundaries are exclusive.
  static int adjustPowerOf2(int size, double reference, double rate);
  static std::vector<int> adjustPowerOf2(std::span<const int> sizes, double reference, double rate);

  // 1 for n < 2, else the smallest power of two >= n; n must not exceed 2^30.
  static int getCeilingPowerOf2(int n);
  // The smallest power of two >= x, at least 2; x must not exceed 2^30.
  static int nearestPowerOf2(double x);

  static int freq2bin(double freq, double sampleRate, int fftSize);
  // (int)(f · fftSize + 0.4999): an exact half bin rounds down.
  static int normalizedFreq2bin(double f, int fftSize);

  // Nearest integer, halves toward +inf, through a saturating 64-bit value of which the low
  // 32 bits are kept.
  static std::vector<int> round(std::span<const double> v);
};

}  // namespace marlith::audio
