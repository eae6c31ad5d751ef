#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

// Transient test signals with known event times, shared by the timing tests and the sweep tool:
// single-sample pulses, synthetic kick, snare and hi-hat hits alone and in a pattern, each over a
// noise floor.
namespace testing_support {

struct Noise {
  uint32_t state = 1u;
  // Uniform in [-1, 1).
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// Kick: a sine falling from 160 to 50 Hz, decaying over 250 ms, on a 1.5 ms noise click, so its
// low band's energy follows its onset by tens of milliseconds. Snare: a 190 Hz tone and a noise
// burst. Hi-hat: differentiated noise, decaying over 30 ms.
enum class Drum { kKick, kSnare, kHat };

inline void addDrum(std::vector<float>& x, double rate, long at, Drum drum, Noise& noise) {
  const long length = static_cast<long>(0.4 * rate);
  double phase = 0.0;
  double prev = 0.0;
  for (long i = 0; i < length && at + i < static_cast<long>(x.size()); ++i) {
    const double t = static_cast<double>(i) / rate;
    constexpr double kPi = 3.14159265358979323846;
    double v = 0.0;
    switch (drum) {
      case Drum::kKick: {
        const double f = 50.0 + 110.0 * std::exp(-t / 0.03);
        phase += 2.0 * kPi * f / rate;
        v = 0.8 * std::exp(-t / 0.25) * std::sin(phase) + 0.3 * std::exp(-t / 0.0015) * noise.next();
        break;
      }
      case Drum::kSnare: {
        phase += 2.0 * kPi * 190.0 / rate;
        v = 0.4 * std::exp(-t / 0.1) * std::sin(phase) + 0.45 * std::exp(-t / 0.07) * noise.next();
        break;
      }
      case Drum::kHat: {
        const double n = noise.next();
        v = 0.35 * std::exp(-t / 0.03) * (n - prev);
        prev = n;
        break;
      }
    }
    // A raised-cosine fade over the last 20 ms: a hit that stopped dead would end in a click.
    const double left = static_cast<double>(length - i) / (0.02 * rate);
    if (left < 1.0) {
      v *= 0.5 - 0.5 * std::cos(kPi * left);
    }
    x[static_cast<std::size_t>(at + i)] += static_cast<float>(v);
  }
}

inline void addFloor(std::vector<float>& x, double dbfs) {
  Noise noise{777u};
  const double a = std::pow(10.0, dbfs / 20.0) * std::sqrt(3.0);
  for (float& s : x) {
    s += static_cast<float>(a * noise.next());
  }
}

struct Signal {
  std::string name;
  std::vector<float> samples;
  std::vector<long> events;  // measured events, input samples
  long before;               // search window in the input around an event
  long after;
};

// Events spaced `gap` seconds with offsets that walk over 8192 samples in uneven steps, so they
// meet every level's frame grid at many places. Wrapped, an offset falls back by 8192 samples
// and brings its event that much closer to the one before; unwrapped, every event lies `gap`
// plus `step` after the one before, at the same offset modulo 8192.
inline std::vector<long> spacedEvents(double rate, int count, double gap, long step, bool wrap = true) {
  std::vector<long> events;
  for (int i = 0; i < count; ++i) {
    const long offset = static_cast<long>(i) * step;
    events.push_back(static_cast<long>(rate * (0.5 + gap * i)) + (wrap ? offset % 8192 : offset));
  }
  return events;
}

inline Signal pulses(double rate, int count = 48, double gap = 0.5) {
  Signal s{"pulses", {}, spacedEvents(rate, count, gap, 1237), static_cast<long>(0.01 * rate),
           static_cast<long>(0.06 * rate)};
  s.samples.assign(static_cast<std::size_t>(s.events.back() + static_cast<long>(rate)), 0.0f);
  for (long e : s.events) {
    s.samples[static_cast<std::size_t>(e)] = 0.5f;
  }
  addFloor(s.samples, -70.0);
  return s;
}

inline Signal drumAlone(double rate, Drum drum, const char* name, int count = 16) {
  Signal s{name, {}, spacedEvents(rate, count, 0.6, 1237), static_cast<long>(0.01 * rate),
           static_cast<long>(0.06 * rate)};
  s.samples.assign(static_cast<std::size_t>(s.events.back() + static_cast<long>(rate)), 0.0f);
  Noise noise{99u};
  for (long e : s.events) {
    addDrum(s.samples, rate, e, drum, noise);
  }
  addFloor(s.samples, -70.0);
  return s;
}

// 4 s at 120 beats a minute: kick on beats 1 and 3, snare on 2 and 4, hi-hat on every eighth;
// the beats are measured.
inline Signal pattern(double rate) {
  Signal s{"pattern", {}, {}, static_cast<long>(0.01 * rate), static_cast<long>(0.06 * rate)};
  const long beat = static_cast<long>(0.5 * rate);
  const long start = static_cast<long>(0.5 * rate) + 777;
  s.samples.assign(static_cast<std::size_t>(start + 9 * beat), 0.0f);
  Noise noise{5u};
  for (int b = 0; b < 8; ++b) {
    const long at = start + b * beat;
    addDrum(s.samples, rate, at, b % 2 == 0 ? Drum::kKick : Drum::kSnare, noise);
    addDrum(s.samples, rate, at, Drum::kHat, noise);
    addDrum(s.samples, rate, at + beat / 2, Drum::kHat, noise);
    s.events.push_back(at);
  }
  addFloor(s.samples, -70.0);
  return s;
}

// Single-sample clicks of 0.5 in silence, `count` of them `gap` seconds apart, whose offsets walk
// over 8192 samples in steps of 257. Past 32 clicks the walk wraps unless `wrap` is false: for a
// dense scan of short gaps a wrap puts two clicks a few hundred samples apart, where each one's
// peak reads the other's. The suite keeps the wrap: its cases were chosen on those positions.
inline Signal clicks(double rate, int count, double gap, bool wrap = true) {
  Signal s{"clicks", {}, spacedEvents(rate, count, gap, 257, wrap), 0, 0};
  s.samples.assign(static_cast<std::size_t>(s.events.back() + static_cast<long>(rate)), 0.0f);
  for (long e : s.events) {
    s.samples[static_cast<std::size_t>(e)] = 0.5f;
  }
  return s;
}

}  // namespace testing_support
