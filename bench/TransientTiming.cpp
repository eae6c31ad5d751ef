// Measures, through the exported functions, where the bands of transients land in the stretched
// output and whether clicks survive at every position: the sweep behind the suite's smaller
// timing and click tables. Not a benchmark; prints one line per configuration.
//
//   TransientTiming [timing|clicks|all] [threads] [qualities, e.g. 345] [ratios, e.g. 0.5,2]
//                   [signals, e.g. pulses,kick] [rates, e.g. 44100,96000] [sensitivities, e.g. 0,0.5]
//                   [clicks per configuration, e.g. 1024]
//
// Without a ratio list, timing runs 0.25 to 4 in eight steps and clicks a denser list from 0.25
// to 4; without sensitivities, timing runs 0.5 and 1 and clicks 0, 0.5 and 1 (qualities 1 and 2,
// which ignore the sensitivity, 0.5 alone); without rates, 44100 and 48000; without a click count, 64.
// An empty argument or "-" takes the default, so that a later one can be given alone.
//
// With TRANSIENT_TIMING_VERBOSE set in the environment, each event's band errors (or each
// click's level) follow its configuration's line.
//
// Timing: zero-phase band-passes (100-400 Hz, 1-2 kHz, 5-10 kHz), energy envelopes, each band's
// onset against ratio × input time (plus the band's own distance from the event in the input);
// spread = latest minus earliest band of one event, "early" = the earliest band's error.
// Clicks: the output peak around ratio × time of single-sample clicks at 64 (or the given count
// of) offsets to the frame grids, in dB against the median over the offsets. Their offsets do not
// wrap, so no two clicks come closer than 0.35 s; the suite's 64-click cases wrap theirs past the
// 32nd click and so differ from these lines there.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/SignalMeasures.h"
#include "support/TransientSignals.h"
#include "support/CApiStretch.h"

namespace {

using testing_support::Drum;
using testing_support::EventTiming;
using testing_support::Signal;
using testing_support::drumAlone;
using testing_support::pattern;
using testing_support::pulses;
using testing_support::spacedEvents;

struct Config {
  float rate;
  int quality;
  double ratio;
  float sensitivity;
  int clicks = 64;
};

double percentile(std::vector<double> v, double p) {
  if (v.empty()) {
    return 0.0;
  }
  std::sort(v.begin(), v.end());
  const auto i = static_cast<std::size_t>(std::min<double>(static_cast<double>(v.size() - 1), p * (v.size() - 1) + 0.5));
  return v[i];
}

std::string timingLine(const Config& c, const Signal& s) {
  const std::vector<float> out = testing_support::stretchMono(s.samples, c.rate, c.ratio, c.quality, c.sensitivity);
  const auto in = testing_support::timingEnvelopes(s.samples, c.rate);
  const auto outEnv = testing_support::timingEnvelopes(out, c.rate);
  std::vector<double> spreads;
  double earliest = 1e300;
  double bandMean[testing_support::kTimingBandCount] = {};
  int bandCount[testing_support::kTimingBandCount] = {};
  const long outBefore = std::min(static_cast<long>(0.03 * c.rate), static_cast<long>(0.2 * c.ratio * c.rate));
  const long outAfter = std::min(static_cast<long>(0.06 * c.rate), static_cast<long>(0.2 * c.ratio * c.rate));
  std::string events;
  const bool verbose = std::getenv("TRANSIENT_TIMING_VERBOSE") != nullptr;
  for (long e : s.events) {
    const EventTiming t = testing_support::eventTiming(in, outEnv, c.rate, c.ratio, e, s.before, s.after, outBefore,
                                                       outAfter);
    if (verbose) {
      char text[160];
      std::snprintf(text, sizeof text, "\n    event at %ld: spread %5.1f ms  bands %6.1f %6.1f %6.1f", e, t.spread(),
                    t.valid[0] ? t.error[0] : 0.0, t.valid[1] ? t.error[1] : 0.0, t.valid[2] ? t.error[2] : 0.0);
      events += text;
    }
    spreads.push_back(t.spread());
    earliest = std::min(earliest, t.earliest());
    for (int b = 0; b < testing_support::kTimingBandCount; ++b) {
      if (t.valid[b]) {
        bandMean[b] += t.error[b];
        ++bandCount[b];
      }
    }
  }
  char line[256];
  std::snprintf(line, sizeof line,
                "%6.0f q%d r%.2f s%.1f %-8s spread %5.1f/%5.1f/%5.1f ms  early %6.1f  bands %6.1f %6.1f %6.1f", c.rate,
                c.quality, c.ratio, c.sensitivity, s.name.c_str(), percentile(spreads, 0.5), percentile(spreads, 0.9),
                percentile(spreads, 1.0), earliest, bandCount[0] ? bandMean[0] / bandCount[0] : 0.0,
                bandCount[1] ? bandMean[1] / bandCount[1] : 0.0, bandCount[2] ? bandMean[2] / bandCount[2] : 0.0);
  return line + events;
}

std::string clickLine(const Config& c) {
  const Signal s = testing_support::clicks(c.rate, c.clicks, 0.35, false);
  const std::vector<long>& events = s.events;
  const std::vector<float> out = testing_support::stretchMono(s.samples, c.rate, c.ratio, c.quality, c.sensitivity);
  std::vector<double> peaks;
  for (long e : events) {
    peaks.push_back(testing_support::peakNear(out, std::lround(c.ratio * static_cast<double>(e)),
                                              static_cast<long>(0.02 * c.rate)));
  }
  const double median = percentile(peaks, 0.5);
  const double lo = *std::min_element(peaks.begin(), peaks.end());
  const double hi = *std::max_element(peaks.begin(), peaks.end());
  auto db = [median](double v) { return v > 0.0 ? 20.0 * std::log10(v / median) : -999.0; };
  char line[160];
  std::snprintf(line, sizeof line, "%6.0f q%d r%.2f s%.1f clicks median %.4f  min %7.1f dB  max %5.1f dB", c.rate,
                c.quality, c.ratio, c.sensitivity, median, db(lo), db(hi));
  std::string text = line;
  if (std::getenv("TRANSIENT_TIMING_VERBOSE") != nullptr) {
    for (std::size_t i = 0; i < events.size(); ++i) {
      std::snprintf(line, sizeof line, "\n    click at %ld: %6.1f dB", events[i], db(peaks[i]));
      text += line;
    }
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  auto given = [argc, argv](int i) {
    return argc > i && std::strcmp(argv[i], "") != 0 && std::strcmp(argv[i], "-") != 0;
  };
  const std::string mode = given(1) ? argv[1] : "all";
  const int threads = given(2) ? std::atoi(argv[2]) : 6;
  const std::string qualities = given(3) ? argv[3] : "12345";
  auto numbers = [](const char* p) {
    std::vector<double> v;
    while (*p != '\0') {
      char* end = nullptr;
      v.push_back(std::strtod(p, &end));
      p = *end == ',' ? end + 1 : end;
    }
    return v;
  };
  std::vector<double> ratios = {0.25, 0.5, 0.8, 1.25, 1.5, 2.0, 3.0, 4.0};
  std::vector<double> clickRatios = {0.25, 0.3, 0.35, 0.4, 0.45, 0.5, 0.52, 0.55, 0.6,
                                     0.7,  0.8, 1.0,  1.25, 1.5, 2.0, 3.0,  4.0};
  if (given(4)) {
    ratios = numbers(argv[4]);
    clickRatios = ratios;
  }
  const std::string signalNames = given(5) ? argv[5] : "pulses,kick,snare,hihat,pattern";
  const std::vector<double> rates = given(6) ? numbers(argv[6]) : std::vector<double>{44100.0, 48000.0};
  const bool sensitivitiesGiven = given(7);
  const std::vector<double> sensitivities = sensitivitiesGiven ? numbers(argv[7]) : std::vector<double>{};
  const int clickCount = given(8) ? std::atoi(argv[8]) : 64;
  auto wanted = [&qualities](int q) { return qualities.find(static_cast<char>('0' + q)) != std::string::npos; };
  std::vector<std::function<std::string()>> jobs;
  for (double rateGiven : rates) {
    const auto rate = static_cast<float>(rateGiven);
    if (mode == "timing" || mode == "all") {
      const Signal signals[] = {pulses(rate), drumAlone(rate, Drum::kKick, "kick"),
                                drumAlone(rate, Drum::kSnare, "snare"), drumAlone(rate, Drum::kHat, "hihat"),
                                pattern(rate)};
      for (int q = 3; q <= 5; ++q) {
        if (!wanted(q)) {
          continue;
        }
        for (double sens : sensitivitiesGiven ? sensitivities : std::vector<double>{0.5, 1.0}) {
          for (double r : ratios) {
            for (const Signal& s : signals) {
              if (signalNames.find(s.name) == std::string::npos) {
                continue;
              }
              jobs.push_back([c = Config{rate, q, r, static_cast<float>(sens)}, s] { return timingLine(c, s); });
            }
          }
        }
      }
    }
    if (mode == "clicks" || mode == "all") {
      for (int q = 1; q <= 5; ++q) {
        if (!wanted(q)) {
          continue;
        }
        for (double r : clickRatios) {
          for (double sens : sensitivitiesGiven ? sensitivities : std::vector<double>{0.0, 0.5, 1.0}) {
            if (q < 3 && !sensitivitiesGiven && sens != 0.5) {
              continue;
            }
            jobs.push_back([c = Config{rate, q, r, static_cast<float>(sens), clickCount}] { return clickLine(c); });
          }
        }
      }
    }
  }
  std::vector<std::string> lines(jobs.size());
  std::atomic<std::size_t> next{0};
  std::vector<std::thread> pool;
  for (int t = 0; t < threads; ++t) {
    pool.emplace_back([&] {
      for (std::size_t j = next++; j < jobs.size(); j = next++) {
        lines[j] = jobs[j]();
      }
    });
  }
  for (std::thread& t : pool) {
    t.join();
  }
  for (const std::string& line : lines) {
    std::printf("%s\n", line.c_str());
  }
  return 0;
}
