// Speed of the quality-1 engine, as seconds of audio per CPU second, and the cost of the heap
// phase engine per bin and frame.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "EngineBenchSupport.h"
#include "marlith/math/Cmplx.h"
#include "vrex/base/VeltraZeroEngine.h"
#include "vrex/fourier/ShellHeapZeroEngine.h"

namespace {

// Args: channels, ratio × 100.
void BM_QualityOneEngine(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const double ratio = static_cast<double>(state.range(1)) / 100.0;
  vrex::base::VeltraZeroEngine engine(ratio);
  bench_support::runEngine(state, engine, channels, false);
  state.SetLabel(std::to_string(channels) + " ch, ratio " + std::to_string(ratio).substr(0, 4));
}
BENCHMARK(BM_QualityOneEngine)
    ->ArgsProduct({{1, 2}, {50, 150, 200}})
    ->ArgNames({"channels", "ratio_x100"})
    ->Unit(benchmark::kMicrosecond);

// One frame of the heap engine at FFT size n (n / 2 + 1 bins), mono; reports the time per bin.
void BM_HeapEnginePerBin(benchmark::State& state) {
  const int fftSize = static_cast<int>(state.range(0));
  const int bins = fftSize / 2 + 1;
  vrex::fourier::ShellHeapZeroEngine engine(1.5, fftSize, 2);
  engine.startProcessing(bench_support::Info(44100.0, 1));
  // A few frames of a varied spectrum, cycled so that the order keeps changing.
  std::vector<std::vector<marlith::math::Cmplx>> frames(4, std::vector<marlith::math::Cmplx>(static_cast<std::size_t>(bins)));
  uint32_t seed = 9;
  for (auto& frame : frames) {
    for (auto& c : frame) {
      seed = seed * 1664525u + 1013904223u;
      c.re = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
      seed = seed * 1664525u + 1013904223u;
      c.im = static_cast<float>(seed >> 8) / 16777216.0f - 0.5f;
    }
  }
  std::vector<marlith::math::Cmplx> channel(static_cast<std::size_t>(bins));
  marlith::math::Cmplx* pointer = channel.data();
  const ploven::common::PlanarView<marlith::math::Cmplx> channels(&pointer, 1, bins);
  std::size_t i = 0;
  for (auto _ : state) {
    const auto& mix = frames[i++ % frames.size()];
    std::copy(mix.begin(), mix.end(), channel.begin());
    engine.process(fftSize / 3, mix, channels);
    benchmark::DoNotOptimize(channel[1]);
  }
  // CPU seconds per bin and frame (printed with an SI prefix, e.g. 5n = 5 ns).
  state.counters["s_per_bin"] = benchmark::Counter(static_cast<double>(bins),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}
BENCHMARK(BM_HeapEnginePerBin)->Arg(4096)->Arg(8192)->Arg(16384)->Unit(benchmark::kMicrosecond);

}  // namespace
