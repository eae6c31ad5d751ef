#pragma once

#include <cmath>
#include <algorithm>
#include <cstddef>
#include <utility>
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

// The first sample of y at or after `from` where the fourth difference, which a low tone barely
// passes, exceeds a tenth of its peak over y[from, end): the onset of a click on a tone.
inline std::size_t clickOnset(const std::vector<float>& y, std::size_t from) {
  std::vector<double> d(y.size(), 0.0);
  double peak = 0.0;
  for (std::size_t i = std::max<std::size_t>(from, 4); i < y.size(); ++i) {
    d[i] = std::fabs(static_cast<double>(y[i]) - 4.0 * y[i - 1] + 6.0 * y[i - 2] - 4.0 * y[i - 3] + y[i - 4]);
    peak = std::max(peak, d[i]);
  }
  std::size_t onset = from;
  while (onset < y.size() && d[onset] <= 0.1 * peak) {
    ++onset;
  }
  return onset;
}

struct SineFit {
  double frequency;  // Hz
  double amplitude;
  double phase;  // radians, of the cosine at the block's first sample
};

// Least-squares fit of a * cos(wt) + b * sin(wt) + c to x[from, from + length): the frequency
// is the strongest Hann-windowed DFT point within `cents` of `near` Hz on a 5-cent grid, then
// refined by Gauss-Newton steps on all four parameters. Exact for a clean sine, however few
// periods the block holds.
inline SineFit sineFit(const std::vector<float>& x, std::size_t from, std::size_t length, double near, double rate,
                       double cents = 400.0) {
  const double pi = 3.14159265358979323846;
  const auto n = static_cast<double>(length);
  // Windowed DFT magnitude at w radians per sample, with the rotation kept by a recurrence.
  auto windowed = [&](double w) {
    double re = 0.0;
    double im = 0.0;
    double cr = 1.0;
    double ci = 0.0;
    const double sr = std::cos(w);
    const double si = std::sin(w);
    for (std::size_t i = 0; i < length; ++i) {
      const double h = 0.5 - 0.5 * std::cos(2.0 * pi * (static_cast<double>(i) + 0.5) / n);
      re += h * x[from + i] * cr;
      im += h * x[from + i] * ci;
      const double t = cr * sr - ci * si;
      ci = cr * si + ci * sr;
      cr = t;
    }
    return re * re + im * im;
  };
  double w = 2.0 * pi * near / rate;
  double best = -1.0;
  for (double c = -cents; c <= cents; c += 5.0) {
    const double wc = 2.0 * pi * near * std::pow(2.0, c / 1200.0) / rate;
    const double m = windowed(wc);
    if (m > best) {
      best = m;
      w = wc;
    }
  }
  // Time is counted from the block's centre, which keeps the normal equations well conditioned.
  const double centre = 0.5 * (n - 1.0);
  double a = 0.0;
  double b = 0.0;
  double c0 = 0.0;
  for (int iteration = 0; iteration < 8; ++iteration) {
    // Normal equations of the model linearised in (a, b, c, dw); at iteration 0 dw is held.
    double m[4][5] = {};
    const int unknowns = iteration == 0 ? 3 : 4;
    const double sr = std::cos(w);
    const double si = std::sin(w);
    double cr = std::cos(-w * centre);
    double ci = std::sin(-w * centre);
    for (std::size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) - centre;
      const double model = a * cr + b * ci + c0;
      const double g[4] = {cr, ci, 1.0, t * (-a * ci + b * cr)};
      const double r = x[from + i] - (iteration == 0 ? 0.0 : model);
      for (int p = 0; p < unknowns; ++p) {
        for (int q = 0; q < unknowns; ++q) {
          m[p][q] += g[p] * g[q];
        }
        m[p][4] += g[p] * r;
      }
      const double u = cr * sr - ci * si;
      ci = cr * si + ci * sr;
      cr = u;
    }
    // Gauss-Jordan elimination with partial pivoting.
    for (int p = 0; p < unknowns; ++p) {
      int pivot = p;
      for (int q = p + 1; q < unknowns; ++q) {
        if (std::fabs(m[q][p]) > std::fabs(m[pivot][p])) {
          pivot = q;
        }
      }
      for (int k = 0; k < 5; ++k) {
        std::swap(m[p][k], m[pivot][k]);
      }
      if (m[p][p] == 0.0) {
        return {w * rate / (2.0 * pi), 0.0, 0.0};
      }
      for (int q = 0; q < unknowns; ++q) {
        if (q != p) {
          const double f = m[q][p] / m[p][p];
          for (int k = p; k < 5; ++k) {
            m[q][k] -= f * m[p][k];
          }
        }
      }
    }
    const double d[4] = {m[0][4] / m[0][0], m[1][4] / m[1][1], m[2][4] / m[2][2],
                         unknowns == 4 ? m[3][4] / m[3][3] : 0.0};
    if (iteration == 0) {
      a = d[0];
      b = d[1];
      c0 = d[2];
    } else {
      a += d[0];
      b += d[1];
      c0 += d[2];
      // A step larger than a bin means the fit left the peak; keep the grid frequency.
      if (std::fabs(d[3]) * n > pi) {
        break;
      }
      w += d[3];
    }
  }
  return {w * rate / (2.0 * pi), std::sqrt(a * a + b * b), std::atan2(-b, a) - w * centre};
}

struct ToneTrack {
  double levelDb;       // RMS over the whole span against an input amplitude
  double meanCents;     // mean of the block frequencies against the nominal one
  double worstCents;    // the block frequency furthest from the nominal one
  double blockSwingDb;  // largest minus smallest block amplitude
  double worstBlockDb;  // the block amplitude furthest from the input amplitude
};

// A steady tone of `amplitude` at `frequency` Hz measured over y[from, to) in blocks of
// `blockLength` samples: the level from the RMS, the pitch and block levels from sine fits.
inline ToneTrack toneTrack(const std::vector<float>& y, std::size_t from, std::size_t to, double frequency,
                           double amplitude, double rate, std::size_t blockLength) {
  ToneTrack t{};
  t.levelDb = 20.0 * std::log10(rms(y, from, to) * std::sqrt(2.0) / amplitude);
  double sum = 0.0;
  int blocks = 0;
  double lo = 1e300;
  double hi = -1e300;
  for (std::size_t b = from; b + blockLength <= to; b += blockLength) {
    const SineFit fit = sineFit(y, b, blockLength, frequency, rate);
    const double cents = 1200.0 * std::log2(fit.frequency / frequency);
    const double db = 20.0 * std::log10(std::max(fit.amplitude, 1e-30) / amplitude);
    sum += cents;
    ++blocks;
    if (std::fabs(cents) > std::fabs(t.worstCents)) {
      t.worstCents = cents;
    }
    if (std::fabs(db) > std::fabs(t.worstBlockDb)) {
      t.worstBlockDb = db;
    }
    lo = std::min(lo, db);
    hi = std::max(hi, db);
  }
  t.meanCents = blocks > 0 ? sum / blocks : 0.0;
  t.blockSwingDb = blocks > 0 ? hi - lo : 0.0;
  return t;
}

}  // namespace testing_support
