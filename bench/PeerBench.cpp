// Veltra beside its peers: qualities 1 to 5 through the C API, Rubber Band (R2 and R3 engines,
// real-time mode) and SoundTouch, on the same generated inputs in one run, pinned to one core.
// Two inputs: generated music whose frames rarely hold equal powers, and a decaying plucked
// chord in 16-bit steps whose quiet tails and silences give many frames with equal powers (as
// real recordings do), which take the engines' slower ordering path.
//
// Prints, as Markdown tables ready to paste:
//   - output seconds per CPU second of every engine and case (median of the repetitions);
//   - the throughput ratios that the speed targets are stated in;
//   - for Veltra after veltra_prepareRealtime, the 99th percentile over its process calls of
//     (CPU time of the call / duration of the audio the call produced), the calls slower than
//     their audio, and the CPU time of the first call of an engine that was not primed.
//
// The peers are benchmark-only dependencies from Debian's packages, found with pkg-config:
//   apt-get install librubberband-dev libsoundtouch-dev
// Without them this program is still built and runs Veltra alone.
//
// Usage: PeerBench [--cpu N] [--reps N] [--seconds S] [--case NAME] [--engine NAME]
//                  [--sensitivity X] [--input music|pluck] [--scaling 1] [--worst N]
//   --case and --engine pick one column or row by a part of its name ("r1.5", "8 ch", "q5", "R3");
//   --input one of the two inputs (default both).
//   --worst N prints to stderr the N slowest calls of each Veltra run (its last repetition).
//   --scaling 1 measures Veltra alone over channel counts, ratios and rates and prints each
//   case's CPU time per second of input against stereo 44.1k r1.5.
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "BenchSignals.h"
#include "veltra.h"

#if VELTRA_BENCH_RUBBERBAND
#include <rubberband/RubberBandStretcher.h>
#endif
#if VELTRA_BENCH_SOUNDTOUCH
#include <SoundTouch.h>
#endif

namespace {

// The ratio is output length over input length: at 1.5, ten seconds of input become about fifteen
// seconds of output.
struct Case {
  const char* name;
  int rate;
  int channels;
  double ratio;
};

const Case kCases[] = {
    {"stereo 44.1k r0.5", 44100, 2, 0.5}, {"stereo 44.1k r1.5", 44100, 2, 1.5},
    {"stereo 44.1k r3.0", 44100, 2, 3.0}, {"mono 48k r1.5", 48000, 1, 1.5},
    {"8 ch 96k r1.5", 96000, 8, 1.5},
};

// How Veltra's cost grows with channels, ratio and sample rate, against the first case.
const Case kScalingCases[] = {
    {"stereo 44.1k r1.5", 44100, 2, 1.5}, {"mono 44.1k r1.5", 44100, 1, 1.5},
    {"4 ch 44.1k r1.5", 44100, 4, 1.5},   {"8 ch 44.1k r1.5", 44100, 8, 1.5},
    {"stereo 44.1k r0.75", 44100, 2, 0.75}, {"stereo 44.1k r3.0", 44100, 2, 3.0},
    {"stereo 96k r1.5", 96000, 2, 1.5},   {"stereo 192k r1.5", 192000, 2, 1.5},
};

// Reads the CPU clock of the calling thread, so time spent preempted or asleep does not count.
// Work that an engine handed to another thread would not show up here either.
double cpuSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

struct Run {
  double outputSeconds = 0.0;
  double cpu = 0.0;
  double p99 = 0.0;  // Veltra only: per-call CPU time / call's audio duration
  int slowCalls = 0;
  int calls = 0;
  double firstCallMs = 0.0;  // Veltra only: first call of an engine that was not primed
  std::vector<double> callLoads;  // Veltra only: every call's CPU time / audio, in call order
  // Zero CPU time gives 0 instead of a division by zero; the ratio table prints a dash for such a
  // divisor.
  double speed() const { return cpu > 0.0 ? outputSeconds / cpu : 0.0; }
};

Run runVeltra(const Case& c, const std::vector<float>& input, int quality, float sensitivity) {
  Run run;
  const int64_t handle =
      veltra_createEngine(nullptr, static_cast<float>(c.rate), c.channels, c.ratio, quality, sensitivity);
  if (handle < 1) {
    std::fprintf(stderr, "veltra_createEngine failed for %s q%d\n", c.name, quality);
    std::exit(1);
  }
  veltra_prepareRealtime(nullptr, handle, c.ratio);
  const int32_t chunk = veltra_getOutputChunkLength(nullptr, handle);
  std::vector<float> out(static_cast<std::size_t>(chunk) * static_cast<std::size_t>(c.channels));
  bench_signals::CallbackInput::start(input, c.channels);
  std::vector<double> load;
  int64_t produced = 0;
  for (;;) {
    const double t0 = cpuSeconds();
    const int32_t n = veltra_process(nullptr, handle, &bench_signals::CallbackInput::callback, out.data());
    const double dt = cpuSeconds() - t0;
    run.cpu += dt;
    if (n < 1) {
      break;
    }
    produced += n;
    const double audio = static_cast<double>(n) / c.rate;
    load.push_back(dt / audio);
    if (dt > audio) {
      ++run.slowCalls;
    }
  }
  veltra_destroyEngine(nullptr, handle);
  run.outputSeconds = static_cast<double>(produced) / c.rate;
  run.calls = static_cast<int>(load.size());
  run.callLoads = load;
  if (!load.empty()) {
    std::sort(load.begin(), load.end());
    const std::size_t at = std::min(load.size() - 1, static_cast<std::size_t>(std::ceil(0.99 * load.size())) - 1);
    run.p99 = load[at];
  }

  // Without priming the first call also fills the long levels' pipelines.
  const int64_t cold = veltra_createEngine(nullptr, static_cast<float>(c.rate), c.channels, c.ratio, quality,
                                           sensitivity);
  bench_signals::CallbackInput::start(input, c.channels);
  const double t0 = cpuSeconds();
  veltra_process(nullptr, cold, &bench_signals::CallbackInput::callback, out.data());
  run.firstCallMs = (cpuSeconds() - t0) * 1e3;
  veltra_destroyEngine(nullptr, cold);
  return run;
}

// Planar scratch of one block for the peers that take channel arrays.
struct Planar {
  std::vector<std::vector<float>> data;
  // Points into the inner vectors of data, so these must not be resized, and a copied Planar would
  // still point at the buffers of the original.
  std::vector<float*> ptrs;
  Planar(int channels, int frames) : data(static_cast<std::size_t>(channels), std::vector<float>(frames)) {
    for (auto& d : data) ptrs.push_back(d.data());
  }
};

// Frames handed to a peer per call.
[[maybe_unused]] constexpr int kBlock = 1024;

#if VELTRA_BENCH_RUBBERBAND
// Feeds the input in blocks and empties the stretcher after each one. The finer flag selects the
// R3 engine, otherwise R2 runs. Construction, deinterleaving and retrieval all lie inside the
// measured time.
Run runRubberBand(const Case& c, const std::vector<float>& input, bool finer) {
  using RubberBand::RubberBandStretcher;
  const int64_t frames = static_cast<int64_t>(input.size()) / c.channels;
  Run run;
  const double t0 = cpuSeconds();
  RubberBandStretcher::Options options = RubberBandStretcher::OptionProcessRealTime;
  options |= finer ? RubberBandStretcher::OptionEngineFiner : RubberBandStretcher::OptionEngineFaster;
  RubberBandStretcher stretcher(static_cast<std::size_t>(c.rate), static_cast<std::size_t>(c.channels), options,
                                c.ratio, 1.0);
  // Announces the largest block before processing starts; the loop below never passes more than
  // kBlock frames.
  stretcher.setMaxProcessSize(kBlock);
  Planar in(c.channels, kBlock);
  Planar out(c.channels, 8 * kBlock);
  int64_t produced = 0;
  // Retrieves until nothing is available, at most one scratch buffer at a time. The test for a
  // positive count also stops at the -1 that available() reports once the final output has been
  // read.
  auto drain = [&] {
    for (int avail = stretcher.available(); avail > 0; avail = stretcher.available()) {
      const std::size_t got =
          stretcher.retrieve(out.ptrs.data(), static_cast<std::size_t>(std::min(avail, 8 * kBlock)));
      produced += static_cast<int64_t>(got);
    }
  };
  for (int64_t pos = 0; pos < frames;) {
    const int n = static_cast<int>(std::min<int64_t>(kBlock, frames - pos));
    for (int ch = 0; ch < c.channels; ++ch) {
      for (int i = 0; i < n; ++i) {
        in.data[static_cast<std::size_t>(ch)][static_cast<std::size_t>(i)] =
            input[static_cast<std::size_t>((pos + i) * c.channels + ch)];
      }
    }
    // Advanced before the call so that the final flag is true for exactly the last block. With
    // 441000 frames, 430 full blocks leave 680 frames, and that call brings pos to the end.
    pos += n;
    stretcher.process(in.ptrs.data(), static_cast<std::size_t>(n), pos >= frames);
    drain();
  }
  drain();
  run.cpu = cpuSeconds() - t0;
  run.outputSeconds = static_cast<double>(produced) / c.rate;
  return run;
}
#endif

#if VELTRA_BENCH_SOUNDTOUCH
// Same block-by-block scheme as for Rubber Band, but SoundTouch takes and returns interleaved
// samples, so the input is passed on without a copy into planar scratch.
Run runSoundTouch(const Case& c, const std::vector<float>& input) {
  const int64_t frames = static_cast<int64_t>(input.size()) / c.channels;
  Run run;
  const double t0 = cpuSeconds();
  soundtouch::SoundTouch st;
  st.setSampleRate(static_cast<unsigned>(c.rate));
  st.setChannels(static_cast<unsigned>(c.channels));
  // Tempo is the playback speed: the inverse of the length ratio.
  st.setTempo(1.0 / c.ratio);
  std::vector<float> out(static_cast<std::size_t>(8 * kBlock * c.channels));
  int64_t produced = 0;
  auto drain = [&] {
    // Starting at 1 merely lets the loop run once; it ends when a call returns no frames.
    for (unsigned got = 1; got > 0;) {
      got = st.receiveSamples(out.data(), 8 * kBlock);
      produced += got;
    }
  };
  for (int64_t pos = 0; pos < frames; pos += kBlock) {
    const int n = static_cast<int>(std::min<int64_t>(kBlock, frames - pos));
    st.putSamples(input.data() + pos * c.channels, static_cast<unsigned>(n));
    drain();
  }
  // Pushes out what is still held inside the processing pipeline, so the drain after it has to
  // follow or that tail would be missing from produced.
  st.flush();
  drain();
  run.cpu = cpuSeconds() - t0;
  run.outputSeconds = static_cast<double>(produced) / c.rate;
  return run;
}
#endif

// The name serves as the row label, as the text that --engine searches and as the exact key for
// the ratio table, so renaming an engine means changing the ratio pairs too.
struct Engine {
  std::string name;
  std::function<Run(const Case&, const std::vector<float>&)> run;
  bool veltra;
};

// Takes a copy, so sorting leaves the caller's order alone. An even count yields the upper of the
// two middle values: 1, 2, 3, 4 gives 3.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0.0 : v[v.size() / 2];
}

// Keeps about three significant digits: 123.4 becomes 123, 12.34 becomes 12.3 and 1.234 becomes
// 1.23.
std::string fmt(double v) {
  char buf[32];
  if (v >= 100.0) {
    std::snprintf(buf, sizeof buf, "%.0f", v);
  } else if (v >= 10.0) {
    std::snprintf(buf, sizeof buf, "%.1f", v);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f", v);
  }
  return buf;
}

// Pins the calling thread and returns the CPU used. A negative request picks the lowest CPU that
// the current affinity mask allows, so a process confined to CPUs 2 and 3 lands on 2. Failure to
// pin ends the program.
int pinnedCpu(int wanted) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (wanted < 0) {
    cpu_set_t current;
    CPU_ZERO(&current);
    sched_getaffinity(0, sizeof current, &current);
    for (int i = 0; i < CPU_SETSIZE; ++i) {
      if (CPU_ISSET(i, &current)) {
        wanted = i;
        break;
      }
    }
  }
  CPU_SET(wanted, &set);
  if (sched_setaffinity(0, sizeof set, &set) != 0) {
    std::perror("sched_setaffinity");
    std::exit(1);
  }
  return wanted;
}

}  // namespace

int main(int argc, char** argv) {
  int cpu = -1;
  int reps = 3;
  double seconds = 10.0;
  float sensitivity = 0.5f;
  std::string caseFilter;
  std::string engineFilter;
  std::string inputFilter;
  bool scaling = false;
  int worst = 0;
  for (int i = 1; i + 1 < argc; i += 2) {
    const std::string key = argv[i];
    const char* value = argv[i + 1];
    if (key == "--cpu") {
      cpu = std::atoi(value);
    } else if (key == "--reps") {
      reps = std::max(1, std::atoi(value));
    } else if (key == "--seconds") {
      seconds = std::atof(value);
    } else if (key == "--sensitivity") {
      sensitivity = static_cast<float>(std::atof(value));
    } else if (key == "--case") {
      caseFilter = value;
    } else if (key == "--engine") {
      engineFilter = value;
    } else if (key == "--input") {
      inputFilter = value;
    } else if (key == "--worst") {
      worst = std::max(0, std::atoi(value));
    } else if (key == "--scaling") {
      scaling = std::atoi(value) != 0;
    } else {
      std::fprintf(stderr, "unknown option %s\n", key.c_str());
      return 2;
    }
  }
  cpu = pinnedCpu(cpu);

  std::vector<Engine> engines;
  for (int q = 1; q <= 5; ++q) {
    engines.push_back({"Veltra q" + std::to_string(q),
                       [q, sensitivity](const Case& c, const std::vector<float>& in) {
                         return runVeltra(c, in, q, sensitivity);
                       },
                       true});
  }
#if VELTRA_BENCH_RUBBERBAND
  engines.push_back({"Rubber Band R2, real-time", [](const Case& c, const std::vector<float>& in) {
                       return runRubberBand(c, in, false);
                     }, false});
  engines.push_back({"Rubber Band R3, real-time", [](const Case& c, const std::vector<float>& in) {
                       return runRubberBand(c, in, true);
                     }, false});
#else
  std::printf("Rubber Band not found at build time (apt-get install librubberband-dev): skipped.\n");
#endif
#if VELTRA_BENCH_SOUNDTOUCH
  engines.push_back({"SoundTouch", [](const Case& c, const std::vector<float>& in) { return runSoundTouch(c, in); },
                     false});
#else
  std::printf("SoundTouch not found at build time (apt-get install libsoundtouch-dev): skipped.\n");
#endif

  std::vector<const Case*> cases;
  for (const Case& c : scaling ? std::span<const Case>(kScalingCases) : std::span<const Case>(kCases)) {
    if (caseFilter.empty() || std::string(c.name).find(caseFilter) != std::string::npos) cases.push_back(&c);
  }
  std::vector<Engine*> picked;
  for (Engine& e : engines) {
    if ((engineFilter.empty() || e.name.find(engineFilter) != std::string::npos) && (e.veltra || !scaling)) {
      picked.push_back(&e);
    }
  }

  struct Input {
    const char* name;
    const char* description;
    std::vector<float> (*make)(int rate, int channels, double seconds);
  };
  const Input inputs[] = {
      {"music", "music (melody, bass, noise bursts; few equal powers)", &bench_signals::musicLike},
      {"pluck", "plucked chord decaying to silence, 16-bit steps (many equal powers)", &bench_signals::pluckedChord},
  };
  for (const Input& in : inputs) {
    if (!inputFilter.empty() && inputFilter != in.name) continue;
    // results[engine][case], medians over the repetitions
    std::vector<std::vector<Run>> results(picked.size(), std::vector<Run>(cases.size()));
    for (std::size_t ci = 0; ci < cases.size(); ++ci) {
      const Case& c = *cases[ci];
      const std::vector<float> input = in.make(c.rate, c.channels, seconds);
      for (std::size_t ei = 0; ei < picked.size(); ++ei) {
        std::vector<double> speed, p99, slow, first;
        Run last;
        for (int r = 0; r < reps; ++r) {
          last = picked[ei]->run(c, input);
          speed.push_back(last.speed());
          p99.push_back(last.p99);
          slow.push_back(last.slowCalls);
          first.push_back(last.firstCallMs);
        }
        Run& m = results[ei][ci];
        m = last;
        // The throughput's median stands for the run; the per-call figures take their own.
        m.cpu = last.outputSeconds / median(speed);
        m.p99 = median(p99);
        m.slowCalls = static_cast<int>(median(slow));
        m.firstCallMs = median(first);
        std::fprintf(stderr, "%-6s %-28s %-20s %8.2f out-s/CPU-s (%.1f s out)\n", in.name, picked[ei]->name.c_str(), c.name,
                     m.speed(), m.outputSeconds);
        if (worst > 0 && picked[ei]->veltra) {
          // The slowest calls of the last repetition, with their place in the stream.
          std::vector<std::size_t> order(last.callLoads.size());
          for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
          std::sort(order.begin(), order.end(),
                    [&](std::size_t a, std::size_t b) { return last.callLoads[a] > last.callLoads[b]; });
          std::fprintf(stderr, "  slowest calls (index: load) of %zu:", order.size());
          for (std::size_t i = 0; i < order.size() && i < static_cast<std::size_t>(worst); ++i) {
            std::fprintf(stderr, " %zu: %.3f", order[i], last.callLoads[order[i]]);
          }
          std::fprintf(stderr, "\n");
        }
      }
    }

    std::printf("\n## Input: %s\n\nOne core (cpu %d), %.0f s inputs, median of %d, transient sensitivity %.2f.\n",
                in.description, cpu, seconds, reps, static_cast<double>(sensitivity));
    std::printf("\nOutput seconds per CPU second:\n\n| engine |");
    for (const Case* c : cases) std::printf(" %s |", c->name);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < cases.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (std::size_t ei = 0; ei < picked.size(); ++ei) {
      std::printf("| %s |", picked[ei]->name.c_str());
      for (std::size_t ci = 0; ci < cases.size(); ++ci) std::printf(" %s |", fmt(results[ei][ci].speed()).c_str());
      std::printf("\n");
    }

    auto find = [&](const std::string& name) -> int {
      for (std::size_t i = 0; i < picked.size(); ++i) {
        if (picked[i]->name == name) return static_cast<int>(i);
      }
      return -1;
    };
    const std::pair<const char*, const char*> ratios[] = {
        {"Veltra q5", "Rubber Band R3, real-time"}, {"Veltra q4", "Rubber Band R3, real-time"},
        {"Veltra q3", "Rubber Band R3, real-time"}, {"Veltra q1", "Rubber Band R2, real-time"},
        {"Veltra q1", "SoundTouch"},
    };
    bool header = false;
    for (const auto& [a, b] : ratios) {
      const int ia = find(a);
      const int ib = find(b);
      if (ia < 0 || ib < 0) continue;
      if (!header) {
        std::printf("\nThroughput ratios:\n\n| ratio |");
        for (const Case* c : cases) std::printf(" %s |", c->name);
        std::printf("\n|---|");
        for (std::size_t i = 0; i < cases.size(); ++i) std::printf("---|");
        std::printf("\n");
        header = true;
      }
      std::printf("| %s / %s |", a, b);
      for (std::size_t ci = 0; ci < cases.size(); ++ci) {
        const double d = results[static_cast<std::size_t>(ib)][ci].speed();
        std::printf(" %s |", d > 0.0 ? fmt(results[static_cast<std::size_t>(ia)][ci].speed() / d).c_str() : "-");
      }
      std::printf("\n");
    }

    if (scaling) {
      // Every case reads the same seconds of input, so CPU time compares directly.
      std::printf("\nCPU time per second of input, against %s:\n\n| engine |", cases[0]->name);
      for (const Case* c : cases) std::printf(" %s |", c->name);
      std::printf("\n|---|");
      for (std::size_t i = 0; i < cases.size(); ++i) std::printf("---|");
      std::printf("\n");
      for (std::size_t ei = 0; ei < picked.size(); ++ei) {
        std::printf("| %s |", picked[ei]->name.c_str());
        for (std::size_t ci = 0; ci < cases.size(); ++ci) {
          std::printf(" %s |", fmt(results[ei][ci].cpu / results[ei][0].cpu).c_str());
        }
        std::printf("\n");
      }
    }

    std::printf("\nVeltra per call after veltra_prepareRealtime: p99 of CPU time / audio produced; calls slower than "
                "their audio; first call without priming (ms CPU):\n\n| engine |");
    for (const Case* c : cases) std::printf(" %s |", c->name);
    std::printf("\n|---|");
    for (std::size_t i = 0; i < cases.size(); ++i) std::printf("---|");
    std::printf("\n");
    for (std::size_t ei = 0; ei < picked.size(); ++ei) {
      if (!picked[ei]->veltra) continue;
      std::printf("| %s |", picked[ei]->name.c_str());
      for (std::size_t ci = 0; ci < cases.size(); ++ci) {
        const Run& r = results[ei][ci];
        std::printf(" %.2f; %d of %d; %.0f ms |", r.p99, r.slowCalls, r.calls, r.firstCallMs);
      }
      std::printf("\n");
    }
  }
  return 0;
}
