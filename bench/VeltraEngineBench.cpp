// Speed of the band-pyramid engines of qualities 2 to 5, as seconds of audio per CPU second.
#include <benchmark/benchmark.h>

#include <string>

#include "EngineBenchSupport.h"
#include "vrex/base/VeltraEngine.h"

namespace {

// Args: quality, channels, ratio × 100; transient sensitivity 0.5.
void BM_PyramidEngine(benchmark::State& state) {
  const int quality = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const double ratio = static_cast<double>(state.range(2)) / 100.0;
  vrex::base::VeltraEngine engine(ratio, quality, 0.5);
  bench_support::runEngine(state, engine, channels, true);
  state.SetLabel("quality " + std::to_string(quality) + ", " + std::to_string(channels) + " ch, ratio " +
                 std::to_string(ratio).substr(0, 4));
}
BENCHMARK(BM_PyramidEngine)
    ->ArgsProduct({{2, 3, 4, 5}, {1, 2}, {50, 150}})
    ->ArgNames({"quality", "channels", "ratio_x100"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
