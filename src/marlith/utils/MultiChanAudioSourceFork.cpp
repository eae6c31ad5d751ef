#include "marlith/utils/MultiChanAudioSourceFork.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <string>
#include <utility>

#include "ploven/common/utils/Exceptions.h"

namespace marlith::utils {

using ploven::common::AudioBlock;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

namespace {

std::size_t at(int32_t i) { return static_cast<std::size_t>(i); }

}  // namespace

MultiChanAudioSourceFork::MultiChanAudioSourceFork(ploven::common::IMultiChanAudioSource& source, int32_t readerCount,
                                                   int32_t channelCount, std::string name,
                                                   std::vector<std::string> readerNames)
    : m_source(&source), m_name(std::move(name)), m_readerCount(readerCount), m_channelCount(channelCount) {
  if (readerCount < 0 || channelCount < 0 || readerNames.size() != at(readerCount)) {
    throw InvalidArgument();
  }
  m_readerNames = std::move(readerNames);
  m_buffer.resize(at(channelCount));
  m_readPos.assign(at(readerCount), 0);
  m_held.assign(at(readerCount), 0);
  m_tailPointers.assign(at(channelCount), nullptr);
  m_readers.reserve(at(readerCount));
  for (int32_t i = 0; i < readerCount; ++i) {
    m_readers.push_back(std::make_unique<ReaderSource>(*this, i));
  }
}

MultiChanAudioSourceFork::ReaderSource& MultiChanAudioSourceFork::getSource(int32_t index) {
  if (index < 0 || index >= m_readerCount) {
    throw OutOfRange();
  }
  return *m_readers[at(index)];
}

int32_t MultiChanAudioSourceFork::readSamples(int32_t reader, const AudioBlock& dst) {
  if (reader < 0 || reader >= m_readerCount || dst.channels() < m_channelCount) {
    throw OutOfRange();
  }
  const int32_t n = dst.frames();
  int32_t& pos = m_readPos[at(reader)];
  // int64: a reader near the end of a huge buffer must not overflow the sum.
  const int64_t end = static_cast<int64_t>(pos) + n;
  if (end > m_fill) {
    compact();
    const int64_t need = static_cast<int64_t>(pos) + n;
    if (need > m_capacity) {
      grow(static_cast<int32_t>(std::max<int64_t>(need - m_fill, m_capacity)));
    } else if (need > m_fill) {
      refill();
    }
  }
  const int32_t count = std::min(n, m_fill - pos);
  for (int32_t c = 0; c < m_channelCount; ++c) {
    const float* from = m_buffer[at(c)].data() + pos;
    std::copy(from, from + count, dst[c].data());
  }
  pos += count;
  return count;
}

// Drops the frames every reader has passed, moving the rest to the front in place.
int32_t MultiChanAudioSourceFork::getBuffered(int32_t reader) const {
  if (reader < 0 || reader >= m_readerCount) {
    throw OutOfRange();
  }
  return m_fill - m_readPos[at(reader)];
}

void MultiChanAudioSourceFork::setHeld(int32_t reader, int32_t frames) {
  if (reader < 0 || reader >= m_readerCount) {
    throw OutOfRange();
  }
  if (frames < 0 || frames > m_readPos[at(reader)]) {
    throw InvalidArgument("held frames " + std::to_string(frames) + " beyond the reader's position");
  }
  m_held[at(reader)] = frames;
}

void MultiChanAudioSourceFork::compact() {
  int32_t m = m_capacity;
  for (std::size_t r = 0; r < m_readPos.size(); ++r) {
    m = std::min(m, m_readPos[r] - m_held[r]);
  }
  if (m < 1) {
    return;
  }
  for (auto& channel : m_buffer) {
    std::copy(channel.begin() + m, channel.begin() + m_fill, channel.begin());
  }
  m_fill -= m;
  for (int32_t& p : m_readPos) {
    p -= m;
  }
}

void MultiChanAudioSourceFork::reserve(int32_t frames) {
  for (auto& channel : m_buffer) {
    channel.reserve(at(std::max(frames, 0)));
  }
}

int32_t MultiChanAudioSourceFork::framesForSpread(int64_t spread) {
  // A growth reads either what the reader still lacks, which ends the buffer at its need, or
  // as much as the buffer holds, from a fill no larger than that; so the buffer stays below
  // twice the largest need, and a refill asks for at most its free part.
  const int64_t frames = 2 * std::max<int64_t>(spread, 0);
  return static_cast<int32_t>(std::min<int64_t>(frames, std::numeric_limits<int32_t>::max()));
}

// The buffer is too small for the request: the source writes a fresh block straight behind
// the kept frames, and the arrays end at what they then hold. Within the reserved storage this
// allocates nothing; beyond it, only until the readers' spread fits.
void MultiChanAudioSourceFork::grow(int32_t frames) {
  const std::size_t wanted = at(m_fill) + at(frames);
  for (int32_t c = 0; c < m_channelCount; ++c) {
    std::vector<float>& channel = m_buffer[at(c)];
    channel.resize(wanted);
    m_tailPointers[at(c)] = channel.data() + m_fill;
  }
  const int32_t got = m_source->readSamples(AudioBlock(m_tailPointers.data(), m_channelCount, frames));
  // A growth that brings nothing leaves the buffer as it was; shrinking keeps the frames held.
  const bool grown = got >= 1 && got <= frames;
  const int32_t size = grown ? m_fill + got : m_capacity;
  for (auto& channel : m_buffer) {
    channel.resize(at(size));
  }
  if (got > frames) {
    throw OutOfRange();
  }
  if (grown) {
    m_capacity = size;
    m_fill = size;
  }
}

// Fills the free capacity from the source. The source writes straight into the free tail of
// the shared arrays, so a refill of any length allocates nothing; frames past what it
// delivers lie beyond `fill` and are never read.
void MultiChanAudioSourceFork::refill() {
  const int32_t space = m_capacity - m_fill;
  for (int32_t c = 0; c < m_channelCount; ++c) {
    m_tailPointers[at(c)] = m_buffer[at(c)].data() + m_fill;
  }
  const int32_t got = m_source->readSamples(AudioBlock(m_tailPointers.data(), m_channelCount, space));
  if (got > space) {
    throw OutOfRange();
  }
  if (got >= 1) {
    m_fill += got;
  }
}

ploven::common::AudioStreamFormat MultiChanAudioSourceFork::ReaderSource::getAudioFormat() {
  return m_fork->m_source->getAudioFormat();
}

int32_t MultiChanAudioSourceFork::ReaderSource::readSamples(const AudioBlock& buffers) {
  return m_fork->readSamples(m_index, buffers);
}

}  // namespace marlith::utils

