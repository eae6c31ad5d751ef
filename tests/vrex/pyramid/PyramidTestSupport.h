#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "ploven/common/PlanarView.h"
#include "vrex/stft/StftTestSupport.h"

#include "support/SignalMeasures.h"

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

using testing_support::rms;
using testing_support::zeroCrossingFrequency;

struct TonePeak {
  double frequency;  // Hz
  double amplitude;  // of the sine
};

// The strongest sinusoid near `expectedHz` in x[from, from + length): the peak of a
// Hann-windowed DFT searched on a grid of a quarter bin over ±3 % and refined by a parabola
// through the log magnitudes.
inline TonePeak measureTone(const std::vector<float>& x, std::size_t from, std::size_t length, double expectedHz,
                            double rate) {
  std::vector<double> windowed(length);
  double windowSum = 0.0;
  for (std::size_t n = 0; n < length; ++n) {
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * static_cast<double>(n) / static_cast<double>(length));
    windowed[n] = w * static_cast<double>(x[from + n]);
    windowSum += w;
  }
  const auto magnitude = [&](double hz) {
    double re = 0.0;
    double im = 0.0;
    const double step = 2 * M_PI * hz / rate;
    for (std::size_t n = 0; n < length; ++n) {
      re += windowed[n] * std::cos(step * static_cast<double>(n));
      im -= windowed[n] * std::sin(step * static_cast<double>(n));
    }
    return 2.0 * std::sqrt(re * re + im * im) / windowSum;
  };
  const double grid = rate / static_cast<double>(length) / 4.0;
  double best = expectedHz;
  double bestMagnitude = -1.0;
  for (double hz = expectedHz * 0.97; hz <= expectedHz * 1.03; hz += grid) {
    const double m = magnitude(hz);
    if (m > bestMagnitude) {
      bestMagnitude = m;
      best = hz;
    }
  }
  const double a = std::log(magnitude(best - grid));
  const double b = std::log(bestMagnitude);
  const double c = std::log(magnitude(best + grid));
  const double denominator = a - 2.0 * b + c;
  const double offset = denominator < 0.0 ? 0.5 * (a - c) / denominator : 0.0;
  return {best + offset * grid, magnitude(best + offset * grid)};
}

}  // namespace vrex::pyramid::testing
