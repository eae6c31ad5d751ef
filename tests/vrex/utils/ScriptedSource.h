#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <span>
#include <stdexcept>
#include <vector>

#include "ploven/common/IMultiChanAudioSource.h"

namespace vrex::utils::testing {

// A finite multichannel stream whose every sample tells its channel and frame. It logs the
// block lengths it is asked for, counts closes, and can be told to deliver fewer frames or to
// fail on its next read.
class ScriptedSource final : public ploven::common::IMultiChanAudioSource {
 public:
  static constexpr int kUnlimited = -1;

  ScriptedSource(int channels, int length, double sampleRate = 44100.0, int bits = 24)
      : m_channels(channels), m_length(length), m_sampleRate(sampleRate), m_bits(bits) {
    // Logging must not allocate inside the tests that count allocations.
    requests.reserve(1 << 16);
  }

  static float sample(int channel, int frame) { return static_cast<float>(channel * 1000000 + frame); }

  // Expects samples[0, count) to be frames [first, first + count) of the channel.
  static void expectFrames(std::span<const float> samples, int channel, int first, int count) {
    for (int k = 0; k < count; ++k) {
      ASSERT_EQ(samples[static_cast<std::size_t>(k)], sample(channel, first + k))
          << "channel " << channel << " frame " << first + k;
    }
  }

  void close() override { ++closes; }
  ploven::common::AudioStreamFormat getAudioFormat() override { return {m_sampleRate, m_channels, m_bits}; }
  int32_t readSamples(const ploven::common::AudioBlock& block) override {
    if (requests.size() < requests.capacity()) {
      requests.push_back(block.frames());
    }
    if (failNext) {
      failNext = false;
      throw std::runtime_error("upstream failed");
    }
    int got = std::min(block.frames(), m_length - m_pos);
    if (limitNext != kUnlimited) {
      got = std::min(got, limitNext);
      limitNext = kUnlimited;
    }
    for (int c = 0; c < m_channels; ++c) {
      for (int k = 0; k < got; ++k) {
        block[c][static_cast<std::size_t>(k)] = sample(c, m_pos + k);
      }
    }
    m_pos += got;
    return got;
  }

  int position() const { return m_pos; }

  std::vector<int> requests;
  int closes = 0;
  bool failNext = false;
  // Frames the next read delivers at most.
  int limitNext = kUnlimited;

 private:
  int m_channels;
  int m_length;
  double m_sampleRate;
  int m_bits;
  int m_pos = 0;
};

}  // namespace vrex::utils::testing
