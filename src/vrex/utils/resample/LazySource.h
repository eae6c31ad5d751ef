#pragma once

#include <cstdint>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"

namespace vrex::utils::resample {

// The upstream of a converter that is built before its real source is known: it forwards to
// whatever source the owner's current process call has set in the slot it watches. Until then
// it can only tell a format, made from the stream settings it was built with.
class LazySource final : public ploven::common::IMultiChanAudioSource {
 public:
  // `current` is the owner's field for the source of its current process call.
  LazySource(ploven::common::IMultiChanAudioSource* const& current, double sampleRate, int channels)
      : m_current(&current), m_sampleRate(sampleRate), m_channels(channels) {}

  // Closes the current source when there is one.
  void close() override;
  // The current source's format; before the first process call (sample rate, channels, 16 bits).
  ploven::common::AudioStreamFormat getAudioFormat() override;
  // InvalidState before the first process call.
  int32_t readSamples(const ploven::common::AudioBlock& out) override;

 private:
  ploven::common::IMultiChanAudioSource* const* m_current;
  double m_sampleRate;
  int m_channels;
};

}  // namespace vrex::utils::resample
