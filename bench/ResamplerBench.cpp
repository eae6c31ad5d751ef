// Resampling speed per quality, in output samples per second of CPU, for the two factory
// entries at the ratios the library uses: 44.1 kHz to 48 kHz (an internal rate), and down
// and up by 2 (the decimated levels).
#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <span>
#include <vector>

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/ResamplerFactory.h"
#include "marlith/math/Fraction.h"

namespace {

using marlith::dsp::resample::IAudioSource;
using marlith::dsp::resample::IResampler;
using marlith::dsp::resample::ResamplerFactory;
using marlith::math::Fraction;

// An endless tone from a precomputed table, so that the resampler never reaches the end of
// its input and the source costs little next to it.
class ToneSource final : public IAudioSource {
 public:
  ToneSource() : m_tone(4096) {
    for (std::size_t i = 0; i < m_tone.size(); ++i) {
      m_tone[i] = static_cast<float>(std::sin(0.0712 * static_cast<double>(i)));
    }
  }

  int getSamples(std::span<float> buffer, int offset, int count) override {
    for (int i = 0; i < count; ++i) {
      buffer[static_cast<std::size_t>(offset + i)] = m_tone[m_pos];
      m_pos = (m_pos + 1) % m_tone.size();
    }
    return count;
  }

 private:
  std::vector<float> m_tone;
  std::size_t m_pos = 0;
};

constexpr int kBlock = 2048;
constexpr int kChunk = 1024;

void run(benchmark::State& state, IResampler& r) {
  std::vector<float> out(kChunk);
  for (auto _ : state) {
    benchmark::DoNotOptimize(r.resample(out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kChunk);
}

void doubleRatio(benchmark::State& state, double ratio) {
  ToneSource src;
  const auto r =
      ResamplerFactory::getResampler(src, static_cast<int>(state.range(0)), 44100.0, kBlock, ratio);
  run(state, *r);
}

void rationalRatio(benchmark::State& state, int64_t num, int64_t den) {
  ToneSource src;
  const auto r = ResamplerFactory::getResampler(src, Fraction(num, den),
                                                static_cast<int>(state.range(0)), kBlock);
  run(state, *r);
}

void BM_FastSinc_44100_to_48000(benchmark::State& state) { doubleRatio(state, 48000.0 / 44100.0); }
void BM_FastSinc_Down2(benchmark::State& state) { doubleRatio(state, 0.5); }
void BM_Polyphase_44100_to_48000(benchmark::State& state) { rationalRatio(state, 160, 147); }
void BM_Polyphase_Down2(benchmark::State& state) { rationalRatio(state, 1, 2); }
void BM_Polyphase_Up2(benchmark::State& state) { rationalRatio(state, 2, 1); }

}  // namespace

BENCHMARK(BM_FastSinc_44100_to_48000)->DenseRange(0, 6)->ArgName("quality");
BENCHMARK(BM_FastSinc_Down2)->DenseRange(0, 6)->ArgName("quality");
BENCHMARK(BM_Polyphase_44100_to_48000)->DenseRange(0, 5)->ArgName("quality");
BENCHMARK(BM_Polyphase_Down2)->DenseRange(0, 5)->ArgName("quality");
BENCHMARK(BM_Polyphase_Up2)->DenseRange(0, 5)->ArgName("quality");
