#pragma once

#include <cstdint>

#include "ploven/common/IMultiChanAudioSource.h"
#include "veltra/VeltraInputInfo.h"
#include "veltra/callback/AudioCallback.h"

namespace veltra::callback {

// The engine's input as the plugin framework reads it. It forwards every read to its current
// reader, and ends for good at the first short read: the host callback is never asked again.
class AudioSource final : public ploven::common::IMultiChanAudioSource {
 public:
  explicit AudioSource(const VeltraInputInfo& info) : m_info(info) {}

  void close() override {}
  ploven::common::AudioStreamFormat getAudioFormat() override;
  int32_t readSamples(const ploven::common::AudioBlock& buffers) override;

  // Not owned; replaced before every run.
  void setReader(AudioCallback* reader) { m_reader = reader; }
  AudioCallback* reader() const { return m_reader; }
  bool endOfInput() const { return m_endOfInput; }
  // The most frames one read has asked for, whatever the reader.
  int32_t largestRead() const { return m_largestRead; }

 private:
  VeltraInputInfo m_info;
  AudioCallback* m_reader = nullptr;
  bool m_endOfInput = false;
  int32_t m_largestRead = 0;
};

}  // namespace veltra::callback
