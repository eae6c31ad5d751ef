#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "marlith/dsp/fft/KestFFT.h"
#include "marlith/math/Cmplx.h"
#include "marlith/struct/BitSet.h"
#include "ploven/common/PlanarView.h"
#include "ploven/plugin/IProcessingInfo.h"

// Fixtures shared by the tests of the band and transient heap engines: processing info, frames
// as the STFT engine hands them over, and test signals analysed by a naive transform.
namespace band_test {

using marlith::math::Cmplx;

class Info final : public ploven::plugin::IProcessingInfo {
 public:
  Info(int channels, double sampleRate) : m_channels(channels), m_sampleRate(sampleRate) {}
  int32_t getNumberOfChannels() const override { return m_channels; }
  double getSampleRate() const override { return m_sampleRate; }

 private:
  int m_channels;
  double m_sampleRate;
};

// Channel spectra plus their sum.
struct Frame {
  std::vector<std::vector<Cmplx>> channels;
  std::vector<Cmplx*> pointers;
  std::vector<Cmplx> mix;

  Frame(int channelCount, int bins)
      : channels(static_cast<std::size_t>(channelCount), std::vector<Cmplx>(static_cast<std::size_t>(bins))),
        mix(static_cast<std::size_t>(bins)) {
    for (auto& c : channels) {
      pointers.push_back(c.data());
    }
  }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  ploven::common::PlanarView<Cmplx> view() {
    return {pointers.data(), static_cast<int>(channels.size()), static_cast<int>(mix.size())};
  }
  void sumMix() {
    for (std::size_t k = 0; k < mix.size(); ++k) {
      mix[k] = Cmplx();
      for (auto& c : channels) {
        mix[k].re += c[k].re;
        mix[k].im += c[k].im;
      }
    }
  }
};

inline bool sameBits(const Cmplx& a, const Cmplx& b) {
  return std::bit_cast<uint32_t>(a.re) == std::bit_cast<uint32_t>(b.re) &&
         std::bit_cast<uint32_t>(a.im) == std::bit_cast<uint32_t>(b.im);
}

// The set indices of a bit set, ascending.
inline std::vector<int> setBits(const marlith::structs::BitSet& bits) {
  std::vector<int> out;
  for (int i = bits.nextSetBit(0); i >= 0; i = bits.nextSetBit(i + 1)) {
    out.push_back(i);
  }
  return out;
}

// from, from + 1, ..., to - 1.
inline std::vector<int> range(int from, int to) {
  std::vector<int> out;
  for (int i = from; i < to; ++i) {
    out.push_back(i);
  }
  return out;
}

// Small deterministic generator for test data (not the engines' generator).
struct TestRandom {
  uint32_t state;
  explicit TestRandom(uint32_t seed) : state(seed) {}
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  // Uniform in [-1, 1].
  float uniform() { return static_cast<float>(next() % 20001u) * 1e-4f - 1.0f; }
};

// Frame `frame` of a scripted spectrum: every bin a steady partial of fixed magnitude whose
// phase turns by a bin-dependent step per frame, slightly jittered, so that the heap keeps
// placing the same peaks by time steps; `burst` adds a broadband click of that level to every
// bin. `quantised` spectra take their parts from {-1, 0, 1} instead, full of equal powers.
inline void fillScripted(Frame& f, int frame, uint32_t seed, bool quantised, float burst) {
  TestRandom steady(seed);
  TestRandom jitter(seed * 7919u + static_cast<uint32_t>(frame) * 104729u + 1u);
  for (std::size_t c = 0; c < f.channels.size(); ++c) {
    for (std::size_t k = 0; k < f.mix.size(); ++k) {
      const float magnitude = 0.05f + 0.95f * (0.5f + 0.5f * steady.uniform());
      const float start = 3.0f * steady.uniform();
      Cmplx& bin = f.channels[c][k];
      if (quantised) {
        bin.re = static_cast<float>(static_cast<int>(jitter.next() % 3u) - 1);
        bin.im = static_cast<float>(static_cast<int>(jitter.next() % 3u) - 1);
      } else {
        const double phase = start + 0.7 * static_cast<double>(k) * frame + 0.05 * jitter.uniform();
        const float level = magnitude * (1.0f + 0.05f * jitter.uniform());
        bin.re = static_cast<float>(level * std::cos(phase));
        bin.im = static_cast<float>(level * std::sin(phase));
      }
      if (burst > 0.0f) {
        bin.re += burst * static_cast<float>(std::cos(0.3 * static_cast<double>(k)));
        bin.im += burst * static_cast<float>(std::sin(0.3 * static_cast<double>(k)));
      }
    }
  }
  f.sumMix();
}

// FNV-1a over the bit patterns of every channel of a frame.
inline uint64_t hashBits(const Frame& f) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& ch : f.channels) {
    for (const Cmplx& c : ch) {
      for (float v : {c.re, c.im}) {
        h = (h ^ std::bit_cast<uint32_t>(v)) * 1099511628211ull;
      }
    }
  }
  return h;
}

// Runs `frames` scripted frames (fillScripted with seed, burst(frame) as the burst level)
// through a started engine and returns a hash of each output frame.
template <typename Engine, typename Burst>
std::vector<uint64_t> runScripted(Engine& engine, int channels, int bins, int frames, uint32_t seed, int hop,
                                  Burst burst) {
  std::vector<uint64_t> hashes;
  for (int frame = 0; frame < frames; ++frame) {
    Frame f(channels, bins);
    fillScripted(f, frame, seed, false, burst(frame));
    engine.process(hop, f.mix, f.view());
    hashes.push_back(hashBits(f));
  }
  return hashes;
}

inline float noBurst(int) { return 0.0f; }

// Spectra of x under a periodic Hann window of n samples, one frame every `hop` samples, in
// the transform's convention X[k] = (2/n) Σ x[j] w[j] e^(+2πijk/n), k = 0 … n/2. With a
// `windowLength` below n the window is that long and centred in the frame, zero around it.
// Frame f starts at the sum of hops[1..f]: each frame's hop leads to it from the last.
inline std::vector<std::vector<Cmplx>> hannSpectra(const std::vector<double>& x, int n, const std::vector<int>& hops,
                                                   int windowLength = 0) {
  marlith::dsp::fft::KestFFT fft(n / 2);
  std::vector<float> windowed(static_cast<std::size_t>(n));
  std::vector<std::vector<Cmplx>> out;
  const int length = windowLength > 0 ? windowLength : n;
  const int start = (n - length) / 2;
  std::size_t frameStart = 0;
  for (std::size_t f = 0; f < hops.size(); ++f) {
    frameStart += f == 0 ? 0 : static_cast<std::size_t>(hops[f]);
    for (int j = 0; j < n; ++j) {
      const int i = j - start;
      const double w = i < 0 || i >= length ? 0.0 : 0.5 - 0.5 * std::cos(2.0 * M_PI * i / length);
      windowed[static_cast<std::size_t>(j)] = static_cast<float>(x[frameStart + static_cast<std::size_t>(j)] * w);
    }
    out.emplace_back(static_cast<std::size_t>(n / 2 + 1));
    fft.forwR2C(windowed, out.back());
  }
  return out;
}

inline std::vector<std::vector<Cmplx>> hannSpectra(const std::vector<double>& x, int n, int hop, int frames,
                                                   int windowLength = 0) {
  return hannSpectra(x, n, std::vector<int>(static_cast<std::size_t>(frames), hop), windowLength);
}

// Input hops of a fractional length as an analysis takes them: each rounds what is still owed, so
// that their sum stays within half a sample of frames × nominal.
inline std::vector<int> carriedHops(double nominal, int frames) {
  std::vector<int> hops;
  double owed = 0.0;
  for (int f = 0; f < frames; ++f) {
    hops.push_back(static_cast<int>(std::lround(nominal + owed)));
    owed += nominal - hops.back();
  }
  return hops;
}

// The envelope of a frame of output over its n samples, from a naive inverse of its positive
// frequencies without the DC and Nyquist bins.
inline std::vector<double> envelopeOf(const std::vector<Cmplx>& spectrum, int n) {
  const int bins = n / 2 + 1;
  std::vector<double> envelope(static_cast<std::size_t>(n), 0.0);
  for (int j = 0; j < n; ++j) {
    double re = 0.0;
    double im = 0.0;
    for (int k = 1; k < bins - 1; ++k) {
      const Cmplx& x = spectrum[static_cast<std::size_t>(k)];
      const double a = -2.0 * M_PI * j * k / n;
      re += x.re * std::cos(a) - x.im * std::sin(a);
      im += x.re * std::sin(a) + x.im * std::cos(a);
    }
    envelope[static_cast<std::size_t>(j)] = std::hypot(re, im);
  }
  return envelope;
}

// Where a frame of output starts, from its centre: the first sample at 0.3 of the peak of the
// envelope of its bins [from, to) (a naive inverse of the positive frequencies) under the
// synthesis window.
inline int outputStart(std::vector<Cmplx> spectrum, int fftSize, int from, int to) {
  for (int k = 0; k < static_cast<int>(spectrum.size()); ++k) {
    if (k < from || k >= to) {
      spectrum[static_cast<std::size_t>(k)] = Cmplx();
    }
  }
  std::vector<double> envelope = band_test::envelopeOf(spectrum, fftSize);
  double peak = 0.0;
  for (int j = 0; j < fftSize; ++j) {
    envelope[j] *= 0.5 - 0.5 * std::cos(2.0 * M_PI * j / fftSize);
    peak = std::max(peak, envelope[j]);
  }
  int j = 0;
  while (envelope[j] < 0.3 * peak) {
    ++j;
  }
  return j - fftSize / 2;
}

// Where a frame of output puts a click, in samples from its centre, and how strongly: the peak of
// the envelope of its positive frequencies (a naive inverse), placed between samples by a parabola
// through the peak and its neighbours.
struct ClickPlace {
  double offset;
  double peak;
};
inline ClickPlace clickPlace(const std::vector<Cmplx>& spectrum, int n) {
  const std::vector<double> envelope = envelopeOf(spectrum, n);
  int at = 0;
  for (int j = 1; j < n; ++j) {
    if (envelope[static_cast<std::size_t>(j)] > envelope[static_cast<std::size_t>(at)]) {
      at = j;
    }
  }
  const double before = envelope[static_cast<std::size_t>((at + n - 1) % n)];
  const double peak = envelope[static_cast<std::size_t>(at)];
  const double after = envelope[static_cast<std::size_t>((at + 1) % n)];
  const double curve = before - 2.0 * peak + after;
  const double between = curve < 0.0 ? 0.5 * (before - after) / curve : 0.0;
  return {static_cast<double>(at - n / 2) + between, peak};
}

// The output times at which frames put a click, from the places measured on the output of calls
// 0, 1, ...: each call puts out the frame before it, whose output centre is (call − 1) × outputHop.
// Only frames that hold the click within the middle half of their window, as strongly as a third of
// the strongest, count: the others carry what the plain steps spread of it.
inline std::vector<double> clickTimes(const std::vector<ClickPlace>& places, int outputHop, int n) {
  double strongest = 0.0;
  for (const ClickPlace& p : places) {
    strongest = std::max(strongest, p.peak);
  }
  std::vector<double> times;
  for (std::size_t call = 1; call < places.size(); ++call) {
    const ClickPlace& p = places[call];
    if (p.peak >= 0.3 * strongest && std::fabs(p.offset) < 0.25 * n) {
      times.push_back(static_cast<double>(call - 1) * outputHop + p.offset);
    }
  }
  return times;
}

// carriedHops with each hop made up to a sample longer or shorter and the next making up for it:
// hops that vary from frame to frame while their sum stays within a sample and a half of
// frames × nominal, as the frames' lags assume.
inline std::vector<int> jitteredHops(double nominal, int frames) {
  static const int kJitter[] = {0, 1, 0, -1, 0, 1, 1, 0, -1, -1};
  std::vector<int> hops = carriedHops(nominal, frames);
  for (std::size_t f = 1; f < hops.size(); ++f) {
    hops[f] += kJitter[f % 10] - kJitter[(f - 1) % 10];
  }
  return hops;
}

// A steady tone of `cycles` periods per n samples with a faint noise floor (uniform, of peak
// `noise`), plus an optional click (one sample of amplitude `clickLevel`) at sample `clickAt`.
inline std::vector<double> toneWithClick(std::size_t length, int n, double cycles, long clickAt, double clickLevel,
                                         double noise = 1e-4) {
  std::vector<double> x(length);
  TestRandom random(99);
  for (std::size_t i = 0; i < length; ++i) {
    x[i] = 0.5 * std::sin(2.0 * M_PI * cycles * static_cast<double>(i) / n) + noise * random.uniform();
  }
  if (clickAt >= 0) {
    x[static_cast<std::size_t>(clickAt)] += clickLevel;
  }
  return x;
}

// A steady 1 kHz tone at 44.1 kHz in 2048-point Hann frames at a hop of 512, with a click
// (level 4) that frame `clickFrame` is the first to see, at 7/8 of its window, unless
// clickFrame is negative, over a noise floor of peak `noise`. Runs `frames` frames through a
// started mono engine over all bins and returns, per frame, what reported(engine) says after it.
template <typename Engine, typename Reported>
std::vector<bool> toneClickReports(Engine& engine, int frames, int clickFrame, Reported reported,
                                   double noise = 1e-4) {
  const int fftSize = 2048;
  const int hop = 512;
  const int bins = fftSize / 2 + 1;
  const std::size_t length = static_cast<std::size_t>((frames - 1) * hop + fftSize);
  const double cycles = 1000.0 * fftSize / 44100.0;
  const long clickAt = clickFrame < 0 ? -1 : static_cast<long>(clickFrame) * hop + fftSize - hop / 2;
  const auto spectra = hannSpectra(toneWithClick(length, fftSize, cycles, clickAt, 4.0, noise), fftSize, hop, frames);
  std::vector<bool> out;
  for (int f = 0; f < frames; ++f) {
    Frame frame(1, bins);
    frame.channels[0] = spectra[static_cast<std::size_t>(f)];
    frame.sumMix();
    engine.process(hop, frame.mix, frame.view());
    out.push_back(reported(engine));
  }
  return out;
}

}  // namespace band_test
