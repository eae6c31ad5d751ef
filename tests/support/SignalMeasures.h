#pragma once

#include <cmath>
#include <cstddef>
#include <vector>

// Measurements of rendered test signals, shared by the engine tests.
namespace testing_support {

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

// Root mean square of x[from, to).
inline double rms(const std::vector<float>& x, std::size_t from, std::size_t to) {
  double sum = 0.0;
  for (std::size_t i = from; i < to; ++i) {
    sum += static_cast<double>(x[i]) * x[i];
  }
  return std::sqrt(sum / static_cast<double>(to - from));
}

// Amplitude of the component at `frequency` Hz in x[from, from + length), from a Hann-windowed
// DFT evaluated at that frequency (exact for a sine whose frequency it is).
inline double windowedAmplitude(const std::vector<float>& x, std::size_t from, std::size_t length, double frequency,
                                double rate) {
  const double pi = 3.14159265358979323846;
  double re = 0.0;
  double im = 0.0;
  for (std::size_t i = 0; i < length; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * pi * (static_cast<double>(i) + 0.5) / static_cast<double>(length));
    const double arg = 2.0 * pi * frequency * static_cast<double>(i) / rate;
    re += w * x[from + i] * std::cos(arg);
    im += w * x[from + i] * std::sin(arg);
  }
  return 4.0 * std::sqrt(re * re + im * im) / static_cast<double>(length);
}

struct SpectralPeak {
  double frequency;
  double amplitude;
};

// The strongest component of x[from, from + length) within `cents` of `near` Hz: a 2-cent grid,
// then a golden-section search of the windowed amplitude around the best grid point.
inline SpectralPeak spectralPeak(const std::vector<float>& x, std::size_t from, std::size_t length, double near,
                                 double rate, double cents = 60.0) {
  auto at = [&](double f) { return windowedAmplitude(x, from, length, f, rate); };
  auto shifted = [near](double c) { return near * std::pow(2.0, c / 1200.0); };
  double best = 0.0;
  double bestAmplitude = -1.0;
  for (double c = -cents; c <= cents; c += 2.0) {
    const double a = at(shifted(c));
    if (a > bestAmplitude) {
      bestAmplitude = a;
      best = c;
    }
  }
  double lo = shifted(best - 2.0);
  double hi = shifted(best + 2.0);
  for (int i = 0; i < 30; ++i) {
    const double a = lo + (hi - lo) * 0.381966;
    const double b = lo + (hi - lo) * 0.618034;
    if (at(a) > at(b)) {
      hi = b;
    } else {
      lo = a;
    }
  }
  const double f = 0.5 * (lo + hi);
  return {f, at(f)};
}

}  // namespace testing_support
