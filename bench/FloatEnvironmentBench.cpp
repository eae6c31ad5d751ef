// What keeping the host's floating-point environment out of the library costs: one exported call
// (the library's environment in, the host's back out) and one callback round trip (the host's in,
// the library's back), for a host in the default environment and for one that flushes subnormals.
#include <benchmark/benchmark.h>

#include <cfenv>
#include <cstdint>

#include "veltra/callback/CVeltra.h"
#include "veltra/callback/FloatEnvironment.h"
#include "veltra/callback/Veltra.h"

namespace {

using veltra::callback::FloatEnvironment;

// Arg: 1 for a host with flush-to-zero and denormals-are-zero on, 0 for the default environment.
void setHost(const benchmark::State& state) {
  std::fesetenv(FE_DFL_ENV);
  if (state.range(0) != 0) {
    FloatEnvironment::State flushing = FloatEnvironment::current();
#if defined(__x86_64__)
    flushing.mxcsr |= 0x8040u;
#elif defined(__aarch64__)
    flushing.fpcr |= uint64_t{1} << 24;
#endif
    FloatEnvironment::install(flushing);
  }
}

void BM_LibraryScope(benchmark::State& state) {
  setHost(state);
  volatile float x = 1.0f;
  for (auto _ : state) {
    const FloatEnvironment::LibraryScope scope;
    x = x * 1.5f;  // raises inexact, as the library's work does
  }
  std::fesetenv(FE_DFL_ENV);
}
BENCHMARK(BM_LibraryScope)->Arg(0)->Arg(1)->ArgName("flushingHost");

void BM_HostScopeInLibrary(benchmark::State& state) {
  setHost(state);
  const FloatEnvironment::LibraryScope scope;
  volatile float x = 1.0f;
  for (auto _ : state) {
    const FloatEnvironment::HostScope callback;
    x = x * 1.5f;
  }
  std::fesetenv(FE_DFL_ENV);
}
BENCHMARK(BM_HostScopeInLibrary)->Arg(0)->Arg(1)->ArgName("flushingHost");

// The cheapest exported call whole (guard, lookup and all), against its body alone.
void BM_ChunkLengthCall(benchmark::State& state) {
  setHost(state);
  const int64_t handle = veltra::callback::CVeltra::createEngine(nullptr, 44100.0f, 2, 1.5, 3, 0.5f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(veltra::callback::CVeltra::getOutputChunkLength(nullptr, handle));
  }
  veltra::callback::CVeltra::destroyEngine(nullptr, handle);
  std::fesetenv(FE_DFL_ENV);
}
BENCHMARK(BM_ChunkLengthCall)->Arg(0)->Arg(1)->ArgName("flushingHost");

void BM_ChunkLengthBody(benchmark::State& state) {
  setHost(state);
  const int64_t handle = veltra::callback::CVeltra::createEngine(nullptr, 44100.0f, 2, 1.5, 3, 0.5f);
  for (auto _ : state) {
    benchmark::DoNotOptimize(veltra::callback::Veltra::getOutputChunkLength(handle));
  }
  veltra::callback::CVeltra::destroyEngine(nullptr, handle);
  std::fesetenv(FE_DFL_ENV);
}
BENCHMARK(BM_ChunkLengthBody)->Arg(0)->ArgName("flushingHost");

}  // namespace
