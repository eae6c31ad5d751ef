#pragma once

// What the engine benchmarks share: processing settings, a music-like endless source, and the
// timing loop that reports seconds of output audio per CPU second.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "ploven/plugin/IProcessingInfo.h"

namespace bench_support {

class Info final : public ploven::plugin::IProcessingInfo {
 public:
  Info(double sampleRate, int channels) : m_sampleRate(sampleRate), m_channels(channels) {}
  int32_t getNumberOfChannels() const override { return m_channels; }
  double getSampleRate() const override { return m_sampleRate; }

 private:
  double m_sampleRate;
  int m_channels;
};

// An endless mix of three partials and a little noise at 44.1 kHz, so the heap sees a realistic
// spread of powers; with clicks, one every half second gives the transient detectors work.
class MusicLikeSource final : public ploven::common::IMultiChanAudioSource {
 public:
  MusicLikeSource(int channels, bool clicks) : m_channels(channels), m_clicks(clicks) {}
  void close() override {}
  ploven::common::AudioStreamFormat getAudioFormat() override { return {44100.0, m_channels, 32}; }
  int32_t readSamples(const ploven::common::AudioBlock& buffers) override {
    for (int i = 0; i < buffers.frames(); ++i) {
      const int64_t n = m_position + i;
      const double t = static_cast<double>(n) / 44100.0;
      m_noise = m_noise * 1664525u + 1013904223u;
      const double noise = (static_cast<double>(m_noise >> 8) / 16777216.0 - 0.5) * 0.02;
      const double click = m_clicks && n % 22050 == 0 ? 0.5 : 0.0;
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
  bool m_clicks;
  int64_t m_position = 0;
  uint32_t m_noise = 1;
};

// Starts the engine in real-time mode at 44.1 kHz and runs one chunk per iteration.
template <typename Engine>
void runEngine(benchmark::State& state, Engine& engine, int channels, bool clicks) {
  marlith::utils::GlobalSettings::realtimeFlag.set(true);
  const Info info(44100.0, channels);
  engine.startProcessing(info);
  engine.beginProcessing(info);
  MusicLikeSource source(channels, clicks);
  ploven::common::AudioBuffer out(channels, engine.getFixedChunkLength());
  int64_t frames = 0;
  for (auto _ : state) {
    frames += engine.process(source, out.view());
    benchmark::DoNotOptimize(out[0][0]);
  }
  state.counters["audio_s_per_cpu_s"] =
      benchmark::Counter(static_cast<double>(frames) / 44100.0, benchmark::Counter::kIsRate);
}

}  // namespace bench_support
