/*
 * Cuts a multichannel stream into overlapping windowed frames and transforms each channel. An
 * analysis rounds the fractional hop to whole samples, reads that many from the source, appends
 * them to one ring per channel, then unrolls every ring through a shared frame buffer into its own
 * spectrum. The rings and the rounding error persist between calls, so frames depend on being
 * requested in stream order.
 */
#include "vrex/stft/StftStretchAnalyzer.h"

#include <algorithm>
#include <string>

#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::stft {

using marlith::math::Cmplx;
using marlith::utils::BufferPool;
using marlith::utils::GlobalSettings;
using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

StftStretchAnalyzer::StftStretchAnalyzer(int channels, int resolution, double inputHop, Window window)
    : m_channelCount(channels), m_resolution(resolution), m_inputHop(inputHop), m_window(std::move(window)) {
  if (channels < 0) {
    throw InvalidArgument(std::to_string(channels));
  }
  if (resolution < 0) {
    throw InvalidArgument(std::to_string(resolution));
  }
  if (!m_window) {
    throw ploven::common::utils::NullReference("analysis window");
  }
  if (m_window->size() < static_cast<std::size_t>(resolution)) {
    throw OutOfRange("analysis window of " + std::to_string(m_window->size()) + " samples for frames of " +
                     std::to_string(resolution));
  }
  m_channelRings.reserve(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    m_channelRings.emplace_back(resolution);
  }
  m_fft = std::make_unique<marlith::dsp::fft::KestFFT>(resolution / 2);
  m_spectra = Cmplx::newArray(channels, resolution / 2 + 1);
  m_spectrumPointers.resize(static_cast<std::size_t>(channels));
  // The returned view reads through these pointers, so the spectrum vectors must not be resized or
  // reallocated after this.
  for (std::size_t c = 0; c < m_spectra.size(); ++c) {
    m_spectrumPointers[c] = m_spectra[c].data();
  }
  m_frame.assign(static_cast<std::size_t>(resolution), 0.0f);
  m_readPointers.resize(static_cast<std::size_t>(channels));
  if (GlobalSettings::realtimeFlag.get()) {
    m_pool = std::make_unique<BufferPool>();
    m_readBuffers.resize(static_cast<std::size_t>(channels));
  }
}

StftStretchAnalyzer::SpectrumView StftStretchAnalyzer::analyze(ploven::common::IMultiChanAudioSource& source) {
  // Round the hop still owed, so the sum of the hops stays within half a sample of k * inputHop.
  const int hop = ploven::common::utils::roundToInt(m_inputHop - m_hopError);
  // With inputHop 2.4 the hops run 2, 3, 2, 3, 2 and the error -0.4, 0.2, -0.2, 0.4, 0: 12 samples
  // after five frames.
  m_hopError = static_cast<double>(hop) - m_inputHop + m_hopError;
  m_currentHop = hop;
  m_step = hop;
  int dropped = 0;
  if (hop > m_resolution) {
    // Only the last R samples reach the frame; the rest is read and dropped, and still
    // counts as consumed in the error carry above.
    dropped = std::max(readHop(source, hop - m_resolution, false), 0);
    // For R = 1024 and a hop of 1500, 476 samples were discarded first and the newest 1024 follow;
    // the step stays 1500.
    m_currentHop = m_resolution;
  }
  m_samplesRead = readHop(source, m_currentHop, true);
  m_stepRead = dropped + m_samplesRead;

  const std::span<const float> window(*m_window);
  for (std::size_t c = 0; c < m_channelRings.size(); ++c) {
    m_channelRings[c].fillWindowedFrame(window, m_frame);
    m_fft->forwR2C(m_frame, m_spectra[c]);
  }
  return SpectrumView(m_spectrumPointers.data(), m_channelCount, m_resolution / 2 + 1);
}

int StftStretchAnalyzer::readHop(ploven::common::IMultiChanAudioSource& source, int length, bool keep) {
  // The pool exists only if the flag was on at construction; if it is off now, the read falls back
  // to a fresh buffer.
  if (m_pool && GlobalSettings::realtimeFlag.get()) {
    BufferPool::FreeList& list = m_pool->getFreeList(length);
    for (std::size_t c = 0; c < m_readBuffers.size(); ++c) {
      m_readBuffers[c] = BufferPool::removeOrCreate(list, length);
      m_readPointers[c] = m_readBuffers[c].data();
    }
    const AudioBlock block(m_readPointers.data(), m_channelCount, length);
    const int delivered = source.readSamples(block);
    if (keep) {
      keepHop(block, delivered, length);
    }
    // Buffers go back only after keepHop, since the block points into them. The reassignment
    // leaves each entry definitely empty rather than in a moved-from state.
    for (std::vector<float>& buffer : m_readBuffers) {
      list.add(std::move(buffer));
      buffer = std::vector<float>();
    }
    return delivered;
  }
  AudioBuffer buffer(m_channelCount, length);
  const AudioBlock block = buffer.view();
  const int delivered = source.readSamples(block);
  if (keep) {
    keepHop(block, delivered, length);
  }
  return delivered;
}

void StftStretchAnalyzer::keepHop(const AudioBlock& block, int delivered, int length) {
  // A negative count would start the zero fill before the buffer.
  if (delivered < 0) {
    throw OutOfRange("source delivered " + std::to_string(delivered) + " frames");
  }
  for (int c = 0; c < m_channelCount; ++c) {
    const std::span<float> samples = block.channel(c);
    if (delivered < length) {
      // End of input: complete the hop with silence.
      std::fill(samples.begin() + delivered, samples.end(), 0.0f);
    }
    // The whole hop is written even after a short read, so all rings advance equally: 100 of 512
    // delivered means 412 zeros. The caller has already capped the length at R, the most a ring
    // accepts.
    m_channelRings[static_cast<std::size_t>(c)].write(samples);
  }
}

}  // namespace vrex::stft
