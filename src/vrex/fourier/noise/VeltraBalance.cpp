/*
 * Turns a stretch ratio into a tonal or noise gain by interpolating fixed curves on logarithmic
 * axes. The pick functions map the quality to a table index, select that quality's rows and hand
 * them to pickRatioFromStats, which finds the segment around the ratio and evaluates it in the row
 * of the level. The tables are compile-time constants and no call leaves state behind, so the
 * functions can be called in any order. Indices that do not fit end in outOfBounds.
 */
#include "vrex/fourier/noise/VeltraBalance.h"

#include <cmath>
#include <cstddef>
#include <string>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::fourier::noise {

using ploven::common::utils::OutOfRange;

namespace {

using Row = VeltraBalance::Row;

// The index is a long long so that a rejected quality, shifted by 3, is reported exactly even
// where the result does not fit an int.
[[noreturn]] void outOfBounds(long long index, std::size_t length) {
  throw OutOfRange("Index " + std::to_string(index) + " out of bounds for length " + std::to_string(length));
}

// Gains at the ratio points, one row per pyramid level.
constexpr std::array<Row, 2> kTonal3 = {{
    {1.29, 1.23, 1.12, 1.07, 1.05, 1.04, 1.03, 1.02, 1.02, 1.01, 1.0, 1.0,
     1.0, 1.0, 1.0, 1.01, 1.01, 1.01, 1.03, 1.04, 1.05, 1.07, 1.08},
    {1.21, 1.2, 1.16, 1.12, 1.09, 1.06, 1.04, 1.03, 1.02, 1.01, 1.0, 1.0,
     0.99, 0.99, 0.99, 0.99, 0.99, 0.99, 1.0, 1.01, 1.03, 1.04, 1.06},
}};
// Column k belongs to ratioPoints[k]. A row with fewer than 23 values would still compile with
// zeros at its end, and their logarithm is minus infinity, so a new ratio point needs a new value
// in each row.
constexpr std::array<Row, 3> kTonal4 = {{
    {1.19, 1.17, 1.13, 1.09, 1.06, 1.04, 1.02, 1.02, 1.01, 1.01, 1.0, 1.0,
     1.0, 1.0, 1.01, 1.01, 1.02, 1.03, 1.05, 1.07, 1.09, 1.11, 1.13},
    {1.23, 1.21, 1.17, 1.13, 1.09, 1.06, 1.04, 1.03, 1.02, 1.01, 1.0, 1.0,
     1.0, 1.0, 1.0, 1.0, 1.0, 1.0, 1.02, 1.05, 1.07, 1.09, 1.11},
    {1.21, 1.19, 1.16, 1.11, 1.08, 1.05, 1.03, 1.02, 1.01, 1.0, 1.0, 0.99,
     0.98, 0.98, 0.98, 0.97, 0.97, 0.97, 0.99, 1.01, 1.03, 1.05, 1.07},
}};
constexpr std::array<Row, 4> kTonal5 = {{
    {1.2, 1.17, 1.12, 1.09, 1.06, 1.04, 1.02, 1.01, 1.01, 1.0, 1.0, 1.0,
     1.0, 1.0, 1.01, 1.01, 1.01, 1.01, 1.03, 1.04, 1.05, 1.06, 1.08},
    {1.27, 1.23, 1.17, 1.12, 1.09, 1.05, 1.04, 1.03, 1.02, 1.01, 1.01, 1.0,
     1.0, 0.99, 0.99, 0.99, 0.99, 0.99, 1.0, 1.01, 1.02, 1.03, 1.05},
    {1.27, 1.22, 1.16, 1.11, 1.08, 1.05, 1.03, 1.02, 1.01, 1.0, 1.0, 0.98,
     0.98, 0.97, 0.97, 0.95, 0.95, 0.94, 0.95, 0.95, 0.96, 0.97, 0.98},
    {1.25, 1.21, 1.16, 1.11, 1.08, 1.05, 1.03, 1.02, 1.02, 1.01, 1.0, 0.99,
     0.98, 0.98, 0.98, 0.97, 0.97, 0.96, 0.97, 0.97, 0.98, 0.99, 1.0},
}};

// Column 10 (ratio 1.0) holds 1.0 or 1.01 in the noise rows and the gains on both sides of it are
// higher, so the interpolated curve has a sharp dip there.
constexpr std::array<Row, 2> kNoise3 = {{
    {1.17, 1.16, 1.04, 1.01, 1.06, 1.08, 1.08, 1.06, 1.06, 1.06, 1.0, 1.12,
     1.18, 1.23, 1.28, 1.34, 1.38, 1.39, 1.54, 1.65, 1.69, 1.75, 1.79},
    {1.27, 1.26, 1.12, 1.08, 1.1, 1.11, 1.08, 1.08, 1.06, 1.05, 1.0, 1.1,
     1.13, 1.16, 1.19, 1.23, 1.27, 1.28, 1.38, 1.45, 1.5, 1.55, 1.59},
}};
constexpr std::array<Row, 3> kNoise4 = {{
    {1.01, 1.04, 1.08, 1.1, 1.09, 1.07, 1.06, 1.05, 1.05, 1.05, 1.0, 1.13,
     1.2, 1.26, 1.32, 1.44, 1.52, 1.56, 1.73, 1.85, 1.9, 1.94, 1.99},
    {1.15, 1.15, 1.16, 1.16, 1.15, 1.12, 1.1, 1.09, 1.08, 1.07, 1.0, 1.13,
     1.17, 1.22, 1.27, 1.36, 1.44, 1.49, 1.63, 1.73, 1.81, 1.85, 1.89},
    {1.16, 1.18, 1.17, 1.14, 1.12, 1.1, 1.08, 1.07, 1.06, 1.05, 1.0, 1.08,
     1.12, 1.16, 1.2, 1.27, 1.34, 1.38, 1.48, 1.57, 1.64, 1.69, 1.72},
}};
constexpr std::array<Row, 4> kNoise5 = {{
    {1.15, 1.15, 1.13, 1.11, 1.08, 1.07, 1.06, 1.05, 1.05, 1.05, 1.01, 1.13,
     1.2, 1.26, 1.31, 1.42, 1.5, 1.55, 1.78, 1.9, 2.01, 2.15, 2.23},
    {1.24, 1.22, 1.19, 1.16, 1.13, 1.1, 1.09, 1.08, 1.07, 1.07, 1.01, 1.13,
     1.16, 1.2, 1.24, 1.32, 1.39, 1.43, 1.6, 1.7, 1.81, 1.91, 1.99},
    {1.23, 1.22, 1.18, 1.14, 1.12, 1.1, 1.08, 1.07, 1.06, 1.05, 1.01, 1.08,
     1.12, 1.15, 1.18, 1.24, 1.3, 1.33, 1.46, 1.54, 1.63, 1.72, 1.78},
    {1.2, 1.18, 1.15, 1.12, 1.09, 1.07, 1.05, 1.04, 1.04, 1.03, 1.0, 1.05,
     1.08, 1.1, 1.11, 1.15, 1.18, 1.2, 1.28, 1.33, 1.38, 1.43, 1.47},
}};

// The position is the quality minus 3, so the order matters. Spans let tables with 2, 3 and 4 rows
// share one array.
constexpr std::array<std::span<const Row>, 3> kTonal = {kTonal3, kTonal4, kTonal5};
constexpr std::array<std::span<const Row>, 3> kNoise = {kNoise3, kNoise4, kNoise5};

std::span<const Row> select(const std::array<std::span<const Row>, 3>& table, int qualityIndex) {
  if (qualityIndex < 0 || static_cast<std::size_t>(qualityIndex) >= table.size()) {
    outOfBounds(qualityIndex, table.size());
  }
  return table[static_cast<std::size_t>(qualityIndex)];
}

// The table index of a quality; checked before subtracting, so no quality can overflow.
int qualityIndex(int quality) {
  if (quality < 3 || quality > 5) {
    // Quality 2 is reported as index -1 and quality 6 as index 3, both for length 3.
    outOfBounds(static_cast<long long>(quality) - 3, kTonal.size());
  }
  return quality - 3;
}

}  // namespace

std::span<const Row> VeltraBalance::tonalStats(int qualityIndex) { return select(kTonal, qualityIndex); }

std::span<const Row> VeltraBalance::noiseStats(int qualityIndex) { return select(kNoise, qualityIndex); }

// Example: ratio 1.5 in the first row of kNoise3 lies between 1.4 (gain 1.28) and 1.6 (gain 1.34).
// On the log axis it is about 0.517 of the way, which gives a gain of about 1.311.
double VeltraBalance::pickRatioFromStats(int level, std::span<const Row> stats, double ratio) {
  // The segment that ends at the first point at or above the ratio; ratios below 0.25
  // extrapolate the first one.
  std::size_t hi = 1;
  // The negated comparison also holds for NaN, which therefore runs to the end and is rejected
  // below. A ratio equal to a point ends its segment there: 1.0 stops at hi = 10.
  while (hi < ratioPoints.size() && !(ratio <= ratioPoints[hi])) {
    ++hi;
  }
  if (hi == ratioPoints.size()) {
    outOfBounds(static_cast<long long>(hi), ratioPoints.size());
  }
  const std::size_t lo = hi - 1;
  // The ratio is checked first, so a call with both a bad ratio and a bad level reports the ratio.
  if (level < 0 || static_cast<std::size_t>(level) >= stats.size()) {
    outOfBounds(level, stats.size());
  }
  const Row& row = stats[static_cast<std::size_t>(level)];
  const double a = std::log(row[lo]);
  const double b = std::log(ratio);
  const double c = std::log(ratioPoints[lo]);
  const double d = std::log(ratioPoints[hi]);
  const double e = std::log(row[hi]);
  // Below 0.25 the fraction is negative and continues the first segment: ratio 0.2 in the first
  // row of kTonal3 gives about 1.367, above the 1.29 at 0.25.
  return std::exp(((b - c) / (d - c)) * (e - a) + a);
}

// The quality is checked while the arguments are evaluated, before ratio and level. Level 2 is
// valid for quality 4 but fails for quality 3, which has two rows.
double VeltraBalance::pickTonalRatio(int quality, int level, double ratio) {
  return pickRatioFromStats(level, select(kTonal, qualityIndex(quality)), ratio);
}

double VeltraBalance::pickNoiseRatio(int quality, int level, double ratio) {
  return pickRatioFromStats(level, select(kNoise, qualityIndex(quality)), ratio);
}

}  // namespace vrex::fourier::noise
