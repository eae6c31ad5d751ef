// Steady tones through the exported functions, measured from the outside: reads one case a line
// from standard input, "rate ratio quality sensitivity onsetFrames seconds freq [freq ...]"
// (several frequencies make a chord of equal partials), and prints per partial the level, the
// mean pitch, the worst 100 ms block's pitch and level and the block level swing. A measuring
// tool for dense scans; the suite holds a representative table of the same cases.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "support/CApiStretch.h"
#include "support/SignalMeasures.h"

namespace {

constexpr double pi = 3.14159265358979323846;

std::vector<float> samples;

std::vector<float> stretch(float rate, double ratio, int quality, float sensitivity) {
  return testing_support::stretchMono(samples, rate, ratio, quality, sensitivity);
}

}  // namespace

// "click rate ratio quality sensitivity freq": a single-sample click of 0.5 at 0.6 s on a 0.5
// sine; prints the output onset, the first sample after 250 ms where the fourth difference
// reaches a tenth of its peak.
void click(std::istringstream& in) {
  double rate = 0.0;
  double ratio = 0.0;
  int quality = 0;
  double sensitivity = 0.0;
  double f = 0.0;
  in >> rate >> ratio >> quality >> sensitivity >> f;
  samples.assign(static_cast<std::size_t>(rate), 0.0f);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<float>(0.5 * std::sin(2.0 * pi * f * static_cast<double>(i) / rate));
  }
  samples[static_cast<std::size_t>(0.6 * rate)] += 0.5f;
  const std::vector<float> y = stretch(static_cast<float>(rate), ratio, quality, static_cast<float>(sensitivity));
  const std::size_t onset = testing_support::clickOnset(y, static_cast<std::size_t>(0.25 * rate));
  std::printf("click %g %g %d %g %g onset %.2f ms\n", rate, ratio, quality, sensitivity, f,
              static_cast<double>(onset) * 1000.0 / rate);
}

// "drum rate ratio quality sensitivity": eight decaying noise hits 0.4 s apart over a quiet
// 220 Hz tone; prints the mean peak of each hit's first 10 ms against the input's and the mean
// onset (the first sample at half the hit's peak) against the hit's place times the ratio.
void drum(std::istringstream& in) {
  double rate = 0.0;
  double ratio = 0.0;
  int quality = 0;
  double sensitivity = 0.0;
  in >> rate >> ratio >> quality >> sensitivity;
  const auto spacing = static_cast<std::size_t>(0.4 * rate);
  samples.assign(9 * spacing, 0.0f);
  uint32_t lcg = 12345u;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    double v = 0.05 * std::sin(2.0 * pi * 220.0 * static_cast<double>(i) / rate);
    const std::size_t hit = i / spacing;
    if (hit >= 1) {
      const double t = static_cast<double>(i - hit * spacing) / rate;
      lcg = lcg * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(lcg >> 8) / 16777216.0) * 2.0 - 1.0;
      v += 0.6 * noise * std::exp(-t / 0.03);
    }
    samples[i] = static_cast<float>(v);
  }
  const std::vector<float> y = stretch(static_cast<float>(rate), ratio, quality, static_cast<float>(sensitivity));
  double peakSum = 0.0;
  double shiftSum = 0.0;
  int hits = 0;
  for (std::size_t hit = 1; hit < 9; ++hit) {
    const auto at = static_cast<std::size_t>(static_cast<double>(hit * spacing) * ratio);
    const auto window = static_cast<std::size_t>(0.15 * rate * std::max(1.0, ratio));
    if (at + window > y.size() || at < window / 3) {
      continue;
    }
    double peak = 0.0;
    for (std::size_t i = at - window / 3; i < at + window; ++i) {
      peak = std::max(peak, std::fabs(static_cast<double>(y[i])));
    }
    std::size_t onset = at - window / 3;
    while (std::fabs(static_cast<double>(y[onset])) < 0.5 * peak) {
      ++onset;
    }
    double early = 0.0;
    for (std::size_t i = onset; i < onset + static_cast<std::size_t>(0.01 * rate); ++i) {
      early = std::max(early, std::fabs(static_cast<double>(y[i])));
    }
    double inPeak = 0.0;
    for (std::size_t i = hit * spacing; i < hit * spacing + static_cast<std::size_t>(0.01 * rate); ++i) {
      inPeak = std::max(inPeak, std::fabs(static_cast<double>(samples[i])));
    }
    peakSum += 20.0 * std::log10(early / inPeak);
    shiftSum += (static_cast<double>(onset) - static_cast<double>(at)) * 1000.0 / rate;
    ++hits;
  }
  std::printf("drum %g %g %d %g attack %.2f dB onset %+.2f ms (%d hits)\n", rate, ratio, quality, sensitivity,
              peakSum / hits, shiftSum / hits, hits);
}

// Noisy test material, deterministic: "plucks" (decaying harmonic plucks and noise-burst drum
// hits over a white floor at `floorDb`), "mix" (three sines in white noise 20 dB down) and
// "speech" (a 120 Hz pulse train through three formant resonators, syllable envelopes and
// fricative noise).
std::vector<float> material(const std::string& name, double rate, double floorDb) {
  const auto frames = static_cast<std::size_t>(3.0 * rate);
  std::vector<float> x(frames, 0.0f);
  uint32_t lcg = 987654321u;
  auto noise = [&lcg]() {
    lcg = lcg * 1664525u + 1013904223u;
    return (static_cast<double>(lcg >> 8) / 16777216.0) * 2.0 - 1.0;
  };
  const double floor = std::pow(10.0, floorDb / 20.0);
  if (name == "plucks") {
    const double pitches[] = {196.0, 293.66, 440.0, 329.63, 523.25, 246.94, 392.0, 659.26};
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      double v = floor * noise();
      const auto note = static_cast<std::size_t>(t / 0.35);
      const double tn = t - static_cast<double>(note) * 0.35;
      const double f = pitches[note % 8];
      for (int h = 1; h <= 8; ++h) {
        v += 0.3 / h * std::exp(-tn * (3.0 + h)) * std::sin(2.0 * pi * f * h * tn);
      }
      const double td = std::fmod(t + 0.1, 0.5);
      v += 0.4 * std::exp(-td / 0.02) * noise();
      x[i] = static_cast<float>(v);
    }
  } else if (name == "mix") {
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      double v = 0.05 * noise();
      for (double f : {330.0, 1250.0, 4400.0}) {
        v += 0.15 * std::sin(2.0 * pi * f * t);
      }
      x[i] = static_cast<float>(v);
    }
  } else {
    double y1[3] = {};
    double y2[3] = {};
    const double formants[3] = {700.0, 1200.0, 2600.0};
    for (std::size_t i = 0; i < frames; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double pulse = std::fmod(t * 120.0, 1.0) < 120.0 / rate ? 1.0 : 0.0;
      const double syllable = 0.5 - 0.5 * std::cos(2.0 * pi * t * 4.0);
      const bool fricative = std::fmod(t, 0.75) > 0.6;
      const double source = fricative ? 0.1 * noise() : pulse;
      double v = 0.0;
      for (int k = 0; k < 3; ++k) {
        const double r = 0.97;
        const double w = 2.0 * pi * formants[k] / rate;
        const double y = source + 2.0 * r * std::cos(w) * y1[k] - r * r * y2[k];
        y2[k] = y1[k];
        y1[k] = y;
        v += y * (1.0 - r);
      }
      x[i] = static_cast<float>(syllable * v * 2.0 + floor * noise());
    }
  }
  return x;
}

// "render material floorDb rate ratio quality sensitivity file": the stretched material as raw
// 32-bit floats.
void render(std::istringstream& in) {
  std::string name;
  std::string file;
  double floorDb = 0.0;
  double rate = 0.0;
  double ratio = 0.0;
  int quality = 0;
  double sensitivity = 0.0;
  in >> name >> floorDb >> rate >> ratio >> quality >> sensitivity >> file;
  samples = material(name, rate, floorDb);
  const std::vector<float> y = stretch(static_cast<float>(rate), ratio, quality, static_cast<float>(sensitivity));
  if (std::FILE* f = std::fopen(file.c_str(), "wb")) {
    std::fwrite(y.data(), sizeof(float), y.size(), f);
    std::fclose(f);
  }
}

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    if (line.rfind("click", 0) == 0 || line.rfind("drum", 0) == 0 || line.rfind("render", 0) == 0) {
      std::string mode;
      in >> mode;
      if (mode == "click") {
        click(in);
      } else if (mode == "drum") {
        drum(in);
      } else {
        render(in);
      }
      std::fflush(stdout);
      continue;
    }
    double rate = 0.0;
    double ratio = 0.0;
    int quality = 0;
    double sensitivity = 0.0;
    long onset = 0;
    double seconds = 0.0;
    std::vector<double> freqs;
    if (!(in >> rate >> ratio >> quality >> sensitivity >> onset >> seconds)) {
      continue;
    }
    for (double f = 0.0; in >> f;) {
      freqs.push_back(f);
    }
    const double amplitude = freqs.size() > 1 ? 0.5 / static_cast<double>(freqs.size()) : 0.5;
    const auto toneFrames = static_cast<std::size_t>(seconds * rate);
    samples.assign(static_cast<std::size_t>(onset) + toneFrames, 0.0f);
    for (std::size_t i = 0; i < toneFrames; ++i) {
      double v = 0.0;
      for (double f : freqs) {
        v += amplitude * std::sin(2.0 * pi * f * static_cast<double>(i) / rate);
      }
      samples[static_cast<std::size_t>(onset) + i] = static_cast<float>(v);
    }
    const std::vector<float> y =
        stretch(static_cast<float>(rate), ratio, quality, static_cast<float>(sensitivity));
    const auto from = static_cast<std::size_t>((static_cast<double>(onset) / rate * ratio + 0.25) * rate);
    const auto to = static_cast<std::size_t>((static_cast<double>(samples.size()) / rate * ratio - 0.1) * rate);
    for (double f : freqs) {
      std::printf("%g %g %d %g %ld %g %g", rate, ratio, quality, sensitivity, onset, seconds, f);
      if (y.size() < to || to <= from) {
        std::printf(" short %zu\n", y.size());
        continue;
      }
      testing_support::ToneTrack t{};
      if (freqs.size() == 1) {
        t = testing_support::toneTrack(y, from, to, f, amplitude, rate, static_cast<std::size_t>(0.1 * rate));
      } else {
        // A partial of a chord: its level from a fit over the whole span.
        const testing_support::SineFit fit = testing_support::sineFit(y, from, to - from, f, rate, 20.0);
        t.levelDb = 20.0 * std::log10(fit.amplitude / amplitude);
        t.meanCents = 1200.0 * std::log2(fit.frequency / f);
      }
      std::printf(" level %.2f mean %.2f worstc %.2f swing %.2f worstdb %.2f\n", t.levelDb, t.meanCents,
                  t.worstCents, t.blockSwingDb, t.worstBlockDb);
    }
    std::fflush(stdout);
  }
  return 0;
}
