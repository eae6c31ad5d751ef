// Speed of the band-pyramid engines of qualities 2 to 5, as seconds of audio per CPU second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <string>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "vrex/base/VeltraEngine.h"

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

// An endless mix of partials, a little noise and a click every half second, so that the heap,
// the noise analysis and the transient detectors all have work.
class MusicLikeSource final : public ploven::common::IMultiChanAudioSource {
 public:
  explicit MusicLikeSource(int channels) : m_channels(channels) {}
  void close() override {}
  ploven::common::AudioStreamFormat getAudioFormat() override { return {44100.0, m_channels, 32}; }
  int32_t readSamples(const ploven::common::AudioBlock& buffers) override {
    for (int i = 0; i < buffers.frames(); ++i) {
      const int64_t n = m_position + i;
      const double t = static_cast<double>(n) / 44100.0;
      m_noise = m_noise * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(m_noise >> 8) / 16777216.0 - 0.5) * 0.02;
      const double click = n % 22050 == 0 ? 0.5 : 0.0;
      const double v = 0.3 * std::sin(2 * M_PI * 220.0 * t) + 0.2 * std::sin(2 * M_PI * 1320.0 * t) +
                       0.1 * std::sin(2 * M_PI * 5000.0 * t) + noise + click;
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

// Args: quality, channels, ratio × 100; transient sensitivity 0.5.
void BM_PyramidEngine(benchmark::State& state) {
  const int quality = static_cast<int>(state.range(0));
  const int channels = static_cast<int>(state.range(1));
  const double ratio = static_cast<double>(state.range(2)) / 100.0;
  marlith::utils::GlobalSettings::realtimeFlag.set(true);
  vrex::base::VeltraEngine engine(ratio, quality, 0.5);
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
  state.SetLabel("quality " + std::to_string(quality) + ", " + std::to_string(channels) + " ch, ratio " +
                 std::to_string(ratio).substr(0, 4));
}
BENCHMARK(BM_PyramidEngine)
    ->ArgsProduct({{2, 3, 4, 5}, {1, 2}, {50, 150}})
    ->ArgNames({"quality", "channels", "ratio_x100"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
