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

int main() {
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream in(line);
    if (line.rfind("click", 0) == 0 || line.rfind("drum", 0) == 0) {
      std::string mode;
      in >> mode;
      if (mode == "click") {
        click(in);
      } else {
        drum(in);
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
