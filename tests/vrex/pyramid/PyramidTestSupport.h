#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "ploven/common/PlanarView.h"
#include "vrex/stft/StftTestSupport.h"

namespace vrex::pyramid::testing {

// A Gaussian pulse of width sigma (samples) centred at `centre`, optionally on a carrier of
// `carrierHz`, at 44.1 kHz.
inline std::function<float(int, int64_t)> gaussianPulse(double centre, double sigma, double carrierHz = 0.0,
                                                        double rate = 44100.0) {
  return [=](int, int64_t i) {
    const double t = static_cast<double>(i) - centre;
    const double envelope = 0.8 * std::exp(-0.5 * t * t / (sigma * sigma));
    return static_cast<float>(carrierHz == 0.0 ? envelope : envelope * std::cos(2 * M_PI * carrierHz * t / rate));
  };
}

// The energy centroid of x within ±halfWidth of `around`, in samples.
inline double energyCentroidNear(const std::vector<float>& x, double around, int halfWidth) {
  const auto centre = static_cast<long>(around);
  const std::size_t from = static_cast<std::size_t>(std::max(0L, centre - halfWidth));
  const std::size_t to = std::min(x.size(), static_cast<std::size_t>(std::max(0L, centre + halfWidth + 1)));
  double sum = 0.0;
  double moment = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    const double e = static_cast<double>(x[i]) * x[i];
    sum += e;
    moment += e * static_cast<double>(i);
  }
  return moment / sum;
}

// The energy centroid of x around its largest sample (within ±halfWidth), in samples.
inline double energyCentroid(const std::vector<float>& x, int halfWidth) {
  std::size_t peak = 0;
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (std::abs(x[i]) > std::abs(x[peak])) {
      peak = i;
    }
  }
  return energyCentroidNear(x, static_cast<double>(peak), halfWidth);
}

// Frequency in Hz from the upward zero crossings of x[from, to), with linear interpolation.
inline double zeroCrossingFrequency(const std::vector<float>& x, std::size_t from, std::size_t to, double rate) {
  double first = -1.0;
  double last = -1.0;
  int crossings = 0;
  for (std::size_t i = from + 1; i < to; ++i) {
    if (x[i - 1] < 0.0f && x[i] >= 0.0f) {
      const double t = static_cast<double>(i - 1) + x[i - 1] / static_cast<double>(x[i - 1] - x[i]);
      if (first < 0.0) {
        first = t;
      } else {
        ++crossings;
      }
      last = t;
    }
  }
  return crossings / (last - first) * rate;
}

inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    sum += static_cast<double>(x[i]) * x[i];
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

}  // namespace vrex::pyramid::testing
