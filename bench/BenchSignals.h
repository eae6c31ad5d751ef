#pragma once

// Generated test inputs for the C API benchmarks and the stream hash check, interleaved float
// frames, and the host callback that feeds one to an engine. Every generator is deterministic:
// its own integer LCG and libm, nothing seeded by time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace bench_signals {

// The C callback has no user pointer: the engine under test reads the interleaved frames set
// here, and its stream ends with them.
struct CallbackInput {
  const float* data = nullptr;
  int64_t frames = 0;
  int channels = 1;
  int64_t position = 0;

  static CallbackInput& current() {
    static CallbackInput input;
    return input;
  }
  static void start(const std::vector<float>& interleaved, int channels) {
    current() = CallbackInput{interleaved.data(), static_cast<int64_t>(interleaved.size()) / channels, channels, 0};
  }
  static int32_t callback(float* out, int32_t wanted) {
    CallbackInput& in = current();
    const int32_t n = static_cast<int32_t>(std::max<int64_t>(0, std::min<int64_t>(in.frames - in.position, wanted)));
    std::memcpy(out, in.data + in.position * in.channels,
                static_cast<std::size_t>(n) * static_cast<std::size_t>(in.channels) * sizeof(float));
    in.position += n;
    return n;
  }
};

// A music-like signal: a melody of harmonic tones with vibrato, a bass line, filtered noise and
// decaying noise bursts every half second, each channel a little different. Its frames rarely
// hold two bins of equal power.
inline std::vector<float> musicLike(int rate, int channels, double seconds) {
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  std::vector<float> out(static_cast<std::size_t>(frames * channels));
  const double scale[] = {0, 2, 4, 5, 7, 9, 11, 12};
  uint32_t lcg = 1;
  for (int c = 0; c < channels; ++c) {
    double lowpass = 0.0;
    const double detune = 1.0 + 0.0007 * c;
    double melodyPhase = 0.0;
    double bassPhase = 0.0;
    for (int64_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      const int note = static_cast<int>(t * 4.0);
      const double f0 = 220.0 * std::pow(2.0, scale[(note * 5 + c) % 8] / 12.0) * detune;
      melodyPhase += 2.0 * M_PI * f0 * (1.0 + 0.004 * std::sin(2.0 * M_PI * 5.5 * t)) / rate;
      double melody = 0.0;
      for (int h = 1; h <= 10; ++h) {
        melody += std::sin(h * melodyPhase) / (h * h * 0.5 + 1.0);
      }
      const double noteAge = t * 4.0 - note;
      melody *= 0.25 * std::exp(-1.5 * noteAge);
      bassPhase += 2.0 * M_PI * 55.0 * std::pow(2.0, scale[(note / 4 + c) % 4] / 12.0) / rate;
      const double bass = 0.2 * std::sin(bassPhase) + 0.05 * std::sin(2.0 * bassPhase);
      lcg = lcg * 1664525u + 1013904223u;
      const double white = static_cast<double>(lcg >> 8) / 8388608.0 - 1.0;
      lowpass += 0.2 * (white - lowpass);
      const double burstAge = std::fmod(t + 0.01 * c, 0.5);
      const double burst = white * 0.4 * std::exp(-burstAge * 60.0);
      const double v = melody + bass + 0.02 * lowpass + burst;
      out[static_cast<std::size_t>(i * channels + c)] = static_cast<float>(v);
    }
  }
  return out;
}

// Rounds to 16-bit sample steps as a recording does: quiet tails become a few steps and then
// exact zeros, so the analysis frames hold many equal powers (a frame with one nonzero sample
// has a flat spectrum; all-zero frames tie in every bin).
inline float toSixteenBit(double v) {
  const double clipped = v > 1.0 ? 1.0 : (v < -1.0 ? -1.0 : v);
  return static_cast<float>(std::nearbyint(clipped * 32767.0) / 32768.0);
}

// A strummed chord of plucked strings (Karplus-Strong: a noise burst circulating through a
// damped two-point average), struck again every 2.5 s and decaying to digital silence in
// between, in 16-bit steps. Each channel hears the strings panned differently.
inline std::vector<float> pluckedChord(int rate, int channels, double seconds) {
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  std::vector<double> mix(static_cast<std::size_t>(frames * channels), 0.0);
  const double notes[] = {130.81, 164.81, 196.00, 261.63, 329.63, 392.00};
  const int64_t period = static_cast<int64_t>(2.5 * rate);
  uint32_t lcg = 7;
  int strings = 0;
  for (int64_t strike = 0; strike < frames; strike += period, ++strings) {
    for (int s = 0; s < 6; ++s) {
      const double f = notes[s] * (1.0 + 0.5 * ((strings + s) % 2));
      const int length = static_cast<int>(rate / f);
      // Loss per trip so that the string falls by 100 dB in about 1.8 s.
      const double loss = std::pow(10.0, -100.0 / 20.0 / (1.8 * f));
      std::vector<double> line(static_cast<std::size_t>(length));
      for (double& x : line) {
        lcg = lcg * 1664525u + 1013904223u;
        x = (static_cast<double>(lcg >> 8) / 8388608.0 - 1.0) * 0.3;
      }
      const int64_t start = strike + static_cast<int64_t>(s) * rate * 3 / 100;
      const int64_t end = std::min(frames, strike + period);
      std::size_t p = 0;
      double last = 0.0;
      for (int64_t i = start; i < end; ++i) {
        const double y = line[p];
        const double next = loss * 0.5 * (y + last);
        last = y;
        line[p] = next;
        p = p + 1 == line.size() ? 0 : p + 1;
        for (int c = 0; c < channels; ++c) {
          const double pan = 0.5 + 0.45 * std::sin(1.7 * s + 2.3 * c);
          mix[static_cast<std::size_t>(i * channels + c)] += y * pan;
        }
      }
    }
  }
  std::vector<float> out(mix.size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    out[i] = toSixteenBit(mix[i]);
  }
  return out;
}

// A drum loop at 120 beats a minute: kick (a falling sine), snare (noise and a tone) and closed
// hi-hat (differenced noise), with exact silence between the hits, in 16-bit steps.
inline std::vector<float> drums(int rate, int channels, double seconds) {
  const int64_t frames = static_cast<int64_t>(seconds * rate);
  std::vector<float> out(static_cast<std::size_t>(frames * channels));
  const int64_t eighth = rate / 4;
  uint32_t lcg = 99;
  double prevNoise = 0.0;
  for (int64_t i = 0; i < frames; ++i) {
    const int64_t step = i / eighth;
    const double t = static_cast<double>(i % eighth) / rate;
    lcg = lcg * 1664525u + 1013904223u;
    const double noise = static_cast<double>(lcg >> 8) / 8388608.0 - 1.0;
    double kick = 0.0;
    double snare = 0.0;
    double hat = 0.0;
    if (step % 4 == 0) {
      kick = 0.8 * std::sin(2.0 * M_PI * (50.0 * t + 60.0 * (1.0 - std::exp(-t * 30.0)) / 30.0)) * std::exp(-t * 9.0);
    }
    if (step % 4 == 2) {
      snare = (0.4 * noise + 0.2 * std::sin(2.0 * M_PI * 190.0 * t)) * std::exp(-t * 22.0);
    }
    hat = 0.15 * (noise - prevNoise) * std::exp(-t * 90.0);
    prevNoise = noise;
    for (int c = 0; c < channels; ++c) {
      const double pan = 1.0 - 0.1 * c;
      out[static_cast<std::size_t>(i * channels + c)] = toSixteenBit((kick + snare) * pan + hat * (0.6 + 0.1 * c));
    }
  }
  return out;
}

}  // namespace bench_signals
