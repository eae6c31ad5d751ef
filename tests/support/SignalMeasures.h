#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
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

// A second-order Butterworth section (bilinear transform), run in double.
struct Biquad {
  double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;

  static Biquad lowPass(double cutoff, double rate) { return butterworth(cutoff, rate, false); }
  static Biquad highPass(double cutoff, double rate) { return butterworth(cutoff, rate, true); }
  static Biquad butterworth(double cutoff, double rate, bool high) {
    const double pi = 3.14159265358979323846;
    const double k = std::tan(pi * cutoff / rate);
    const double q = std::sqrt(0.5);
    const double norm = 1.0 / (1.0 + k / q + k * k);
    Biquad f;
    f.b0 = high ? norm : k * k * norm;
    f.b1 = high ? -2.0 * norm : 2.0 * f.b0;
    f.b2 = f.b0;
    f.a1 = 2.0 * (k * k - 1.0) * norm;
    f.a2 = (1.0 - k / q + k * k) * norm;
    return f;
  }
  // Filters x in place, forward, then backward: zero phase, the magnitude response squared.
  void zeroPhase(std::vector<double>& x) const {
    auto pass = [this](auto begin, auto end) {
      double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
      for (auto it = begin; it != end; ++it) {
        const double in = *it;
        const double y = b0 * in + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = y;
        *it = y;
      }
    };
    pass(x.begin(), x.end());
    pass(x.rbegin(), x.rend());
  }
};

// x band-passed to [lo, hi] Hz with zero phase: a Butterworth high-pass and low-pass, each run
// forward and backward (fourth order at each edge).
inline std::vector<double> bandPass(const std::vector<float>& x, double rate, double lo, double hi) {
  std::vector<double> y(x.begin(), x.end());
  Biquad::highPass(lo, rate).zeroPhase(y);
  Biquad::lowPass(hi, rate).zeroPhase(y);
  return y;
}

// In-place radix-2 complex FFT (size a power of two), forward with e^(-i...), no scaling.
inline void complexFft(std::vector<std::complex<double>>& a, bool inverse) {
  const std::size_t n = a.size();
  for (std::size_t i = 1, j = 0; i < n; ++i) {
    std::size_t bit = n >> 1;
    for (; (j & bit) != 0; bit >>= 1) {
      j ^= bit;
    }
    j ^= bit;
    if (i < j) {
      std::swap(a[i], a[j]);
    }
  }
  const double pi = 3.14159265358979323846;
  for (std::size_t len = 2; len <= n; len <<= 1) {
    const double angle = (inverse ? 2.0 : -2.0) * pi / static_cast<double>(len);
    for (std::size_t i = 0; i < n; i += len) {
      for (std::size_t k = 0; k < len / 2; ++k) {
        const std::complex<double> w = std::polar(1.0, angle * static_cast<double>(k));
        const std::complex<double> u = a[i + k];
        const std::complex<double> v = a[i + k + len / 2] * w;
        a[i + k] = u + v;
        a[i + k + len / 2] = u - v;
      }
    }
  }
}

// |analytic signal of x|²: the instantaneous energy, free of the ripple at twice the frequency
// that squaring a band-passed signal leaves.
inline std::vector<double> analyticEnergy(const std::vector<double>& x) {
  std::size_t n = 1;
  while (n < x.size()) {
    n <<= 1;
  }
  std::vector<std::complex<double>> a(n);
  std::copy(x.begin(), x.end(), a.begin());
  complexFft(a, false);
  for (std::size_t k = 1; k < n / 2; ++k) {
    a[k] *= 2.0;
  }
  std::fill(a.begin() + static_cast<std::ptrdiff_t>(n / 2 + 1), a.end(), std::complex<double>());
  complexFft(a, true);
  std::vector<double> e(x.size());
  for (std::size_t i = 0; i < x.size(); ++i) {
    e[i] = std::norm(a[i]) / (static_cast<double>(n) * static_cast<double>(n));
  }
  return e;
}

// The instantaneous energy of x smoothed by a centred Hann window of `smoothSeconds`: an envelope
// with no delay.
inline std::vector<double> energyEnvelope(const std::vector<double>& x, double rate, double smoothSeconds) {
  const std::vector<double> energy = analyticEnergy(x);
  const double pi = 3.14159265358979323846;
  const int half = std::max(1, static_cast<int>(smoothSeconds * rate / 2.0));
  std::vector<double> w(static_cast<std::size_t>(2 * half + 1));
  double sum = 0.0;
  for (int i = -half; i <= half; ++i) {
    w[static_cast<std::size_t>(i + half)] = 0.5 + 0.5 * std::cos(pi * i / (half + 1));
    sum += w[static_cast<std::size_t>(i + half)];
  }
  const auto n = static_cast<long>(x.size());
  std::vector<double> e(x.size(), 0.0);
  for (long t = 0; t < n; ++t) {
    double acc = 0.0;
    for (int i = -half; i <= half; ++i) {
      const long j = t + i;
      if (j >= 0 && j < n) {
        acc += w[static_cast<std::size_t>(i + half)] * energy[static_cast<std::size_t>(j)];
      }
    }
    e[static_cast<std::size_t>(t)] = acc / sum;
  }
  return e;
}

struct Onset {
  double time = -1.0;  // samples, interpolated; below 0 when the window holds nothing
  double peak = 0.0;   // the envelope's largest value in the window
};

// The onset of the strongest event of an envelope in [from, to): the first point of the window
// where the envelope reaches `fraction` of its peak there, interpolated between samples. The
// first crossing, not the last one before the peak, so that the random dips of a noise burst's
// envelope do not count as its start, and pre-echo does.
inline Onset onsetOf(const std::vector<double>& env, long from, long to, double fraction = 0.1) {
  from = std::max(from, 0L);
  to = std::min(to, static_cast<long>(env.size()));
  Onset onset;
  if (from >= to) {
    return onset;
  }
  long peak = from;
  for (long i = from; i < to; ++i) {
    if (env[static_cast<std::size_t>(i)] > env[static_cast<std::size_t>(peak)]) {
      peak = i;
    }
  }
  onset.peak = env[static_cast<std::size_t>(peak)];
  if (!(onset.peak > 0.0)) {
    return onset;
  }
  const double level = fraction * onset.peak;
  long i = from;
  while (env[static_cast<std::size_t>(i)] < level) {
    ++i;
  }
  if (i == from) {
    onset.time = static_cast<double>(from);
    return onset;
  }
  const double below = env[static_cast<std::size_t>(i - 1)];
  const double above = env[static_cast<std::size_t>(i)];
  onset.time = static_cast<double>(i - 1) + (level - below) / (above - below);
  return onset;
}

// The three bands in which transient timing is measured, Hz, and the envelope smoothing of each.
struct TimingBand {
  double lo;
  double hi;
  double smoothSeconds;
};
inline constexpr TimingBand kTimingBands[] = {{100.0, 400.0, 0.001}, {1000.0, 2000.0, 0.0005}, {5000.0, 10000.0, 0.0005}};
inline constexpr int kTimingBandCount = 3;

// Per-band energy envelopes of a signal in the timing bands.
inline std::vector<std::vector<double>> timingEnvelopes(const std::vector<float>& x, double rate) {
  std::vector<std::vector<double>> envelopes;
  for (const TimingBand& band : kTimingBands) {
    envelopes.push_back(energyEnvelope(bandPass(x, rate, band.lo, band.hi), rate, band.smoothSeconds));
  }
  return envelopes;
}

// Where the bands of one event land in a stretched output against where they should: the input
// event at `time` (samples) has its band onsets measured in the input's envelopes, in
// [time - before, time + after); in the output each band should start at ratio × time plus the
// same distance from the event that it has in the input (an attack is moved, not stretched), and
// is looked for in [ideal - outBefore, ideal + outAfter). Errors in milliseconds; a band that the
// event does not reach (below `minShare` of the strongest band's input peak) is not valid.
struct EventTiming {
  double error[kTimingBandCount];
  bool valid[kTimingBandCount];
  double spread() const {
    double lo = 1e300, hi = -1e300;
    for (int b = 0; b < kTimingBandCount; ++b) {
      if (valid[b]) {
        lo = std::min(lo, error[b]);
        hi = std::max(hi, error[b]);
      }
    }
    return hi >= lo ? hi - lo : 0.0;
  }
  double earliest() const {
    double lo = 1e300;
    for (int b = 0; b < kTimingBandCount; ++b) {
      if (valid[b]) {
        lo = std::min(lo, error[b]);
      }
    }
    return lo;
  }
};

inline EventTiming eventTiming(const std::vector<std::vector<double>>& in, const std::vector<std::vector<double>>& out,
                               double rate, double ratio, long time, long before, long after, long outBefore,
                               long outAfter, double minShare = 1e-3) {
  EventTiming timing{};
  Onset inOnsets[kTimingBandCount];
  double strongest = 0.0;
  for (int b = 0; b < kTimingBandCount; ++b) {
    inOnsets[b] = onsetOf(in[static_cast<std::size_t>(b)], time - before, time + after);
    strongest = std::max(strongest, inOnsets[b].peak);
  }
  for (int b = 0; b < kTimingBandCount; ++b) {
    timing.valid[b] = false;
    timing.error[b] = 0.0;
    if (inOnsets[b].time < 0.0 || inOnsets[b].peak < minShare * strongest) {
      continue;
    }
    const double ideal = ratio * static_cast<double>(time) + (inOnsets[b].time - static_cast<double>(time));
    const auto at = static_cast<long>(std::floor(ideal));
    const Onset o = onsetOf(out[static_cast<std::size_t>(b)], at - outBefore, at + outAfter);
    if (o.time < 0.0) {
      continue;
    }
    timing.valid[b] = true;
    timing.error[b] = (o.time - ideal) / rate * 1000.0;
  }
  return timing;
}

// The largest |y| within `half` samples of `at`.
inline double peakNear(const std::vector<float>& y, long at, long half) {
  double peak = 0.0;
  const long end = std::min(static_cast<long>(y.size()), at + half);
  for (long i = std::max(0L, at - half); i < end; ++i) {
    peak = std::max(peak, static_cast<double>(std::fabs(y[static_cast<std::size_t>(i)])));
  }
  return peak;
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
