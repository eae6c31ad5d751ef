/*
 * Times the forward and inverse real FFT on the same deterministic noise frame, with the KestFFT
 * object and both buffers prepared before the loop so that each iteration covers one transform
 * alone.
 */
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "marlith/dsp/fft/KestFFT.h"
#include "marlith/math/Cmplx.h"

using marlith::dsp::fft::KestFFT;
using marlith::math::Cmplx;

namespace {

// A frame of 2n samples of deterministic noise in [-1, 1).
std::vector<float> frame(int n) {
  std::vector<float> x(static_cast<std::size_t>(2 * n));
  uint32_t s = 12345u;
  for (float& v : x) {
    s = s * 1664525u + 1013904223u;
    // The shift keeps 24 bits, at most 16777215, so the largest value stays just under 1.0 and
    // still fits a float exactly.
    v = static_cast<float>(static_cast<double>(s >> 8) / 8388608.0 - 1.0);
  }
  return x;
}

// Argument: the complex size n; a frame is 2n real samples. Items are samples transformed.
void forward(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  KestFFT fft(n);
  const std::vector<float> x = frame(n);
  // 2n real samples have n + 1 distinct bins, DC to Nyquist: 1025 for n = 1024.
  std::vector<Cmplx> X(static_cast<std::size_t>(n) + 1);
  for (auto _ : state) {
    fft.forwR2C(x, X);
    benchmark::DoNotOptimize(X.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
}

void inverse(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  KestFFT fft(n);
  std::vector<Cmplx> X(static_cast<std::size_t>(n) + 1);
  // The inverse gets the spectrum of a real frame, computed outside the timed loop.
  fft.forwR2C(frame(n), X);
  std::vector<float> x(static_cast<std::size_t>(2 * n));
  for (auto _ : state) {
    fft.backC2R(X, x);
    benchmark::DoNotOptimize(x.data());
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 2 * n);
}

}  // namespace

BENCHMARK(forward)->Name("KestFFT/forwR2C")->RangeMultiplier(2)->Range(1024, 16384);
BENCHMARK(inverse)->Name("KestFFT/backC2R")->RangeMultiplier(2)->Range(1024, 16384);
