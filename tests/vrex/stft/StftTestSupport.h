#pragma once

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
#include <span>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/plugin/IProcessingInfo.h"

namespace vrex::stft::testing {

// A deterministic multichannel signal: frame t of channel c is value(c, t), for `length`
// frames (endless when negative). Counts what it was asked for.
class SignalSource final : public ploven::common::IMultiChanAudioSource {
 public:
  SignalSource(int channels, std::function<float(int, int64_t)> value, int64_t length = -1)
      : m_channels(channels), m_value(std::move(value)), m_length(length) {}

  void close() override {}
  ploven::common::AudioStreamFormat getAudioFormat() override { return ploven::common::AudioStreamFormat{44100.0, m_channels, 32}; }
  int32_t readSamples(const ploven::common::AudioBlock& block) override {
    ++m_calls;
    m_requested += block.frames();
    int64_t count = block.frames();
    if (m_length >= 0) {
      count = std::max<int64_t>(0, std::min<int64_t>(count, m_length - m_position));
    }
    for (int c = 0; c < block.channels(); ++c) {
      const std::span<float> channel = block.channel(c);
      for (int64_t i = 0; i < count; ++i) {
        channel[static_cast<std::size_t>(i)] = m_value(c, m_position + i);
      }
    }
    m_position += count;
    return static_cast<int32_t>(count);
  }

  // Frames delivered so far.
  int64_t position() const { return m_position; }
  // Frames asked for so far, delivered or not.
  int64_t requested() const { return m_requested; }
  int calls() const { return m_calls; }

 private:
  int m_channels;
  std::function<float(int, int64_t)> m_value;
  int64_t m_length;
  int64_t m_position = 0;
  int64_t m_requested = 0;
  int m_calls = 0;
};

class TestInfo final : public ploven::plugin::IProcessingInfo {
 public:
  explicit TestInfo(int channels, double sampleRate = 44100.0) : m_channels(channels), m_sampleRate(sampleRate) {}
  int32_t getNumberOfChannels() const override { return m_channels; }
  double getSampleRate() const override { return m_sampleRate; }

 private:
  int m_channels;
  double m_sampleRate;
};

// A reproducible noise value in [-1, 1) for channel c, frame t.
inline float noise(int c, int64_t t) {
  uint64_t x = static_cast<uint64_t>(t) * 0x9E3779B97F4A7C15ull + static_cast<uint64_t>(c + 1) * 0xBF58476D1CE4E5B9ull;
  x ^= x >> 31;
  x *= 0x94D049BB133111EBull;
  x ^= x >> 29;
  return static_cast<float>(static_cast<double>(x >> 40) / static_cast<double>(1ull << 23) - 1.0);
}

// The system's real-transform convention in double: X[k] = (2/N) sum x[j] e^(+2 pi i j k / N).
inline std::vector<std::complex<double>> naiveDft(std::span<const double> x) {
  const std::size_t n = x.size();
  std::vector<std::complex<double>> roots(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double angle = 2.0 * M_PI * static_cast<double>(j) / static_cast<double>(n);
    roots[j] = std::complex<double>(std::cos(angle), std::sin(angle));
  }
  std::vector<std::complex<double>> result(n / 2 + 1);
  for (std::size_t k = 0; k < result.size(); ++k) {
    std::complex<double> sum = 0.0;
    for (std::size_t j = 0; j < n; ++j) {
      sum += x[j] * roots[(j * k) % n];
    }
    result[k] = sum * (2.0 / static_cast<double>(n));
  }
  return result;
}

// Largest distance between a computed spectrum and a reference.
inline double maxDistance(std::span<const marlith::math::Cmplx> spectrum, const std::vector<std::complex<double>>& reference) {
  double worst = spectrum.size() == reference.size() ? 0.0 : INFINITY;
  for (std::size_t k = 0; k < std::min(spectrum.size(), reference.size()); ++k) {
    worst = std::max(worst, std::abs(std::complex<double>(spectrum[k].re, spectrum[k].im) - reference[k]));
  }
  return worst;
}

}  // namespace vrex::stft::testing
