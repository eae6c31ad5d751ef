#pragma once

#include <array>
#include <span>

namespace vrex::fourier::noise {

// Measured tonal and noise gains of the band phase engines by quality, pyramid level and
// stretch ratio. Between the 23 sample ratios the gain follows a power law, i.e. it is linear
// in the logarithms of ratio and gain. Level 0 is the pyramid's first level (longest FFT,
// lowest band).
class VeltraBalance final {
 public:
  VeltraBalance() = delete;

  static constexpr int kRatioPointCount = 23;
  using Row = std::array<double, kRatioPointCount>;

  static constexpr Row ratioPoints = {0.25, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.85, 0.9, 0.95, 1.0, 1.1,
                                      1.2,  1.3, 1.4, 1.6, 1.8, 2.0, 2.4, 2.8, 3.2, 3.6, 4.0};

  // The rows of one table for quality 3 + index (qualities 3, 4, 5 have 2, 3 and 4 levels).
  static std::span<const Row> tonalStats(int qualityIndex);
  static std::span<const Row> noiseStats(int qualityIndex);

  // The gain of stats[level] at the ratio. A ratio above 4.0 (or NaN) and a level outside
  // the rows fail with OutOfRange.
  static double pickRatioFromStats(int level, std::span<const Row> stats, double ratio);
  // Qualities 3 to 5; any other fails with OutOfRange.
  static double pickTonalRatio(int quality, int level, double ratio);
  static double pickNoiseRatio(int quality, int level, double ratio);
};

}  // namespace vrex::fourier::noise
