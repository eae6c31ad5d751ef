/*
 * Turns fixed-size production into reads of other lengths. A read runs the subclass's process
 * until the first channel's queue holds enough, pushes the valid frames of each block to the
 * channel queues, then pops the same number from each. Since the channels gain and lose equal
 * counts, the first queue's size stands for them all. Frames left over stay queued for the next
 * read.
 */
#include "vrex/utils/resample/MultiChanProcessedSource.h"

#include <algorithm>
#include <cstddef>
#include <string>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::resample {

using ploven::common::AudioBlock;
using ploven::common::AudioStreamFormat;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

MultiChanProcessedSource::MultiChanProcessedSource(ploven::common::IMultiChanAudioSource& source, int32_t channels,
                                                   int32_t blockSize, int32_t maxReadSize)
    : m_source(&source), m_channels(channels), m_blockSize(blockSize), m_maxReadSize(maxReadSize) {
  if (channels < 0 || blockSize < 0 || maxReadSize < 0) {
    throw InvalidArgument();
  }
  m_processBuffers.resize(channels, blockSize);
  m_queues.reserve(static_cast<std::size_t>(channels));
  for (int32_t c = 0; c < channels; ++c) {
    // A block is produced only while fewer than count frames are held, and count is at most
    // maxReadSize, so a queue never needs more than maxReadSize - 1 + blockSize places.
    m_queues.emplace_back(blockSize + maxReadSize);
  }
}

AudioStreamFormat MultiChanProcessedSource::getAudioFormat() { return m_source->getAudioFormat(); }

int32_t MultiChanProcessedSource::readSamples(const AudioBlock& dest) {
  const int32_t len = dest.frames();
  int32_t total = 0;
  while (total < len) {
    const int32_t ask = std::min(len - total, m_maxReadSize);
    const int32_t got = readSamples(dest, total, ask);
    total += got;
    if (got < ask) {
      break;
    }
  }
  return total;
}

int32_t MultiChanProcessedSource::readSamples(const AudioBlock& dest, int32_t offset, int32_t count) {
  if (count > m_maxReadSize) {
    throw InvalidArgument("Read amount " + std::to_string(count) + " > maxReadSize " + std::to_string(m_maxReadSize));
  }
  // Queue 0 paces every channel, so a source without channels has nothing to read from.
  if (m_channels < 1 || dest.channels() < m_channels || offset < 0 || count < 0 || offset > dest.frames() - count) {
    throw OutOfRange();
  }
  buffer::FloatQueue& pace = m_queues.front();
  // With blocks of 480 and reads of 300, the first read runs one block and leaves 180, the second
  // runs another and leaves 360, and the third needs none.
  while (pace.size() < count) {
    const int32_t n = process(m_processBuffers.view());
    for (int32_t c = 0; c < m_channels; ++c) {
      m_queues[static_cast<std::size_t>(c)].pushArray(m_processBuffers[c], n);
    }
    if (n < m_blockSize) {
      break;
    }
  }
  // After a short block the queue may hold less than was asked; what remains is handed out and the
  // smaller count tells the caller.
  const int32_t got = std::min(count, pace.size());
  for (int32_t c = 0; c < m_channels; ++c) {
    m_queues[static_cast<std::size_t>(c)].popArray(dest[c], offset, got);
  }
  return got;
}

}  // namespace vrex::utils::resample
