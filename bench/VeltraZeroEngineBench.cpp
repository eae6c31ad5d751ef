// Speed of the quality-1 engine, as seconds of audio per CPU second, and the cost of the heap
// phase engine per bin and frame.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "vrex/base/VeltraZeroEngine.h"
#include "vrex/fourier/ShellHeapZeroEngine.h"

namespace {

class Info final : public ploven::plugin::IProcessingInfo {
 public:
  Info(double sampleRate, int channels) : m_sampleRate(sampleRate), m_channels(channels) {}
  int32_t getNumberOfChannels() const override { return m_channels; }
  double getSampleRate() const override { return m_sampleRate; }

 private:
  double m_sampleRate;
  int m_channels;
};

// An endless mix of three partials and a little noise, so the heap sees a realistic spread of
// powers.
class MusicLikeSource final : public ploven::common::IMultiChanAudioSource {
 public:
  explicit MusicLikeSource(int channels) : m_channels(channels) {}
  void close() override {}
  ploven::common::AudioStreamFormat getAudioFormat() override { return {44100.0, m_channels, 32}; }
  int32_t readSamples(const ploven::common::AudioBlock& buffers) override {
    for (int i = 0; i < buffers.frames(); ++i) {
      const double t = static_cast<double>(m_position + i) / 44100.0;
      m_noise = m_noise * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(m_noise >> 8) / 16777216.0 - 0.5) * 0.02;
      const double v = 0.3 * std::sin(2 * M_PI * 220.0 * t) + 0.2 * std::sin(2 * M_PI * 1320.0 * t) +
                       0.1 * std::sin(2 * M_PI * 5000.0 * t) + noise;
      for (int c = 0; c < buffers.channels(); ++c) {
        buffers[c][static_cast<std::size_t>(i)] = static_cast<float>(v);
      }
    }
    m_position += buffers.frames();
    return buffers.frames();
  }

 private:
  int m_channels;
  int64_t m_position = 0;
  uint32_t m_noise = 1;
};

// Args: channels, ratio × 100.
void BM_QualityOneEngine(benchmark::State& state) {
  const int channels = static_cast<int>(state.range(0));
  const double ratio = static_cast<double>(state.range(1)) / 100.0;
  marlith::utils::GlobalSettings::realtimeFlag.set(true);
  vrex::base::VeltraZeroEngine engine(ratio);
  const Info info(44100.0, channels);
  engine.startProcessing(info);
  engine.beginProcessing(info);
  MusicLikeSource source(channels);
  ploven::common::AudioBuffer out(channels, engine.getFixedChunkLength());
  int64_t frames = 0;
  for (auto _ : state) {
    frames += engine.process(source, out.view());
    benchmark::DoNotOptimize(out[0][0]);
  }
  // Seconds of output audio per second of CPU time.
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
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
  engine.startProcessing(Info(44100.0, 1));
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
