/*
 * Serves single-channel reads from one shared multichannel upstream. A channel read drains its own
 * queue and, when that runs dry, pulls one upstream block whose parts go to the queues of all
 * channels that have a source. Queues, read offsets and the block holder change only under m_lock,
 * which readNextBlock and giveBackHeld expect to be held already. Derived classes override
 * takeArray and giveBack to decide where channel arrays come from and where they go.
 */
#include "vrex/utils/DemuxAudioSource.h"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <mutex>
#include <utility>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils {

using ploven::common::AudioBlock;
using ploven::common::AudioStreamFormat;
using ploven::common::ISingleChanAudioSource;
using ploven::common::utils::InvalidState;
using ploven::common::utils::OutOfRange;

namespace {

std::size_t at(int32_t i) { return static_cast<std::size_t>(i); }

}  // namespace

DemuxAudioSource::BlockQueue::BlockQueue(int32_t bound) : m_bound(bound) {
  // A bounded queue has all its slots from the start, so pushing never allocates.
  m_slots.resize(bound > 0 ? at(bound) : 0);
}

// The queue must not be empty. Moving the array out leaves the slot free for reuse, and the head
// wraps round at the end of the slots.
std::vector<float> DemuxAudioSource::BlockQueue::popFront() {
  std::vector<float> first = std::move(m_slots[m_head]);
  m_head = (m_head + 1) % m_slots.size();
  --m_count;
  return first;
}

void DemuxAudioSource::BlockQueue::pushBack(std::vector<float>&& block) {
  if (full()) {
    throw InvalidState();
  }
  // With 4 full slots and the head at 2, the order 2, 3, 0, 1 is rotated to the front before
  // resizing to 8. Otherwise the new empty slots would land in the middle of the ring and break
  // its order.
  if (m_count == m_slots.size()) {
    // Unbounded and out of slots: oldest first, then twice the room.
    std::rotate(m_slots.begin(), m_slots.begin() + static_cast<std::ptrdiff_t>(m_head), m_slots.end());
    m_head = 0;
    m_slots.resize(std::max<std::size_t>(4, 2 * m_slots.size()));
  }
  m_slots[(m_head + m_count) % m_slots.size()] = std::move(block);
  ++m_count;
}

DemuxAudioSource::DemuxAudioSource(ploven::common::IMultiChanAudioSource& upstream)
    : DemuxAudioSource(upstream, 0) {}

DemuxAudioSource::DemuxAudioSource(ploven::common::IMultiChanAudioSource& upstream, int32_t maxQueuedBlocks)
    : m_upstream(&upstream), m_channels(std::max(0, upstream.getAudioFormat().channels)), m_usedChannels(m_channels) {
  m_channelSources.resize(at(m_channels));
  // Atomics can be neither copied nor moved, so the vector is built at its final size and assigned
  // as a whole instead of being resized.
  m_published = std::vector<std::atomic<SingleChanSource*>>(at(m_channels));
  m_queues.reserve(at(m_channels));
  for (int32_t c = 0; c < m_channels; ++c) {
    m_queues.emplace_back(maxQueuedBlocks);
  }
  m_readOffsets.assign(at(m_channels), 0);
  m_blockHolder.resize(at(m_channels));
  m_blockPointers.assign(at(m_channels), nullptr);
}

DemuxAudioSource::~DemuxAudioSource() = default;

ISingleChanAudioSource& DemuxAudioSource::getSourceForChannel(int32_t channel) {
  if (channel < 0 || channel >= m_channels) {
    throw OutOfRange();
  }
  // Pairs with the release store below: a thread that sees the pointer also sees the finished
  // source, without taking the lock.
  if (SingleChanSource* existing = m_published[at(channel)].load(std::memory_order_acquire)) {
    return *existing;
  }
  std::lock_guard<ploven::common::utils::Monitor> guard(m_lock);
  // Looked up again because another thread may have created the source between the lock-free check
  // and the lock.
  if (m_channelSources[at(channel)] != nullptr) {
    return *m_channelSources[at(channel)];
  }
  // Blocks read so far have already dropped this channel's part, so a source created now would
  // start in mid-stream.
  if (m_readingStarted) {
    throw InvalidState(
        "Cannot create a single chan source after reading has started. You must create all the sources before "
        "reading");
  }
  m_channelSources[at(channel)] = std::make_unique<SingleChanSource>(*this, channel);
  m_usedChannels.set(channel);
  m_published[at(channel)].store(m_channelSources[at(channel)].get(), std::memory_order_release);
  return *m_channelSources[at(channel)];
}

void DemuxAudioSource::close() { m_upstream->close(); }

AudioStreamFormat DemuxAudioSource::getAudioFormat() {
  const AudioStreamFormat upstream = m_upstream->getAudioFormat();
  return {upstream.sampleRate, 1, upstream.bitsPerSample};
}

int32_t DemuxAudioSource::readSamples(const AudioBlock& buffers) { return m_upstream->readSamples(buffers); }

int32_t DemuxAudioSource::getQueuedBlocks(int32_t channel) const {
  if (channel < 0 || channel >= m_channels) {
    throw OutOfRange();
  }
  std::lock_guard<ploven::common::utils::Monitor> guard(m_lock);
  return static_cast<int32_t>(m_queues[at(channel)].size());
}

std::vector<float> DemuxAudioSource::takeArray(int32_t size) { return std::vector<float>(at(size), 0.0f); }

// Plain blocks are simply freed.
void DemuxAudioSource::giveBack(std::vector<float> /*array*/) {}

// Returns fewer frames than asked for only when the upstream gave nothing, either at the end of
// the stream or just this time. Frames already copied are then still reported through pos.
int32_t DemuxAudioSource::readChannel(int32_t channel, std::span<float> dst) {
  if (dst.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max())) {
    throw OutOfRange();
  }
  std::lock_guard<ploven::common::utils::Monitor> guard(m_lock);
  m_readingStarted = true;
  const int32_t len = static_cast<int32_t>(dst.size());
  BlockQueue& queue = m_queues[at(channel)];
  int32_t& readOffset = m_readOffsets[at(channel)];
  int32_t remaining = len;
  int32_t pos = 0;
  while (remaining >= 1) {
    // The queue is still empty after this call when no frames came, which is what the second check
    // detects.
    if (queue.empty()) {
      readNextBlock(remaining);
    }
    if (queue.empty()) {
      return pos;
    }
    const std::vector<float>& block = queue.front();
    const int32_t blockLength = static_cast<int32_t>(block.size());
    // A block may outlast one read: with 1024 frames queued and 600 taken, the offset stays at 600
    // and the next read gets at most 424 from it.
    const int32_t n = std::min(remaining, blockLength - readOffset);
    std::copy_n(block.begin() + readOffset, n, dst.begin() + pos);
    readOffset += n;
    remaining -= n;
    pos += n;
    // The offset refers to the front block only, so it restarts with the next one. The block
    // reference is dead after popFront.
    if (readOffset == blockLength) {
      giveBack(queue.popFront());
      readOffset = 0;
    }
  }
  return len;
}

// Reads one block for every channel; the caller holds the lock. Returns the frames read,
// 0 once the stream has ended or when the upstream had nothing this time.
int32_t DemuxAudioSource::readNextBlock(int32_t wanted) {
  if (m_endOfStream) {
    return 0;
  }
  // Fail before touching the upstream: frames read now would be lost for every channel.
  for (int32_t c = 0; c < m_channels; ++c) {
    if (m_usedChannels.test(c) && m_queues[at(c)].full()) {
      throw InvalidState();
    }
  }
  // On an empty queue and with full reads, a request for 40000 frames takes four blocks of 2048,
  // then one block of the remaining 31808, which is within kMaxBlock.
  const int32_t size = wanted <= kMaxBlock ? wanted : kLargeRequestBlock;
  for (int32_t c = 0; c < m_channels; ++c) {
    m_blockHolder[at(c)] = takeArray(size);
    m_blockPointers[at(c)] = m_blockHolder[at(c)].data();
  }
  int32_t n = 0;
  // The arrays go back before the exception leaves, so a pooling subclass keeps them and no stale
  // pointers stay in the table.
  try {
    n = m_upstream->readSamples(AudioBlock(m_blockPointers.data(), m_channels, size));
  } catch (...) {
    giveBackHeld();
    throw;
  }
  if (n > size) {
    giveBackHeld();
    throw OutOfRange();
  }
  if (n < 1) {
    // Not the end: a later read asks the upstream again.
    giveBackHeld();
    return 0;
  }
  // The reader takes a block's length from its array size, so 300 frames read into 1024 must be
  // cut to 300 or 724 samples of padding would be played. The full-length array goes back
  // separately.
  if (n < size) {
    // The last block of the stream: queue exactly the frames it holds.
    for (int32_t c = 0; c < m_channels; ++c) {
      std::vector<float>& full = m_blockHolder[at(c)];
      std::vector<float> cut(full.begin(), full.begin() + n);
      giveBack(std::move(full));
      full = std::move(cut);
    }
  }
  // A moved-from vector has an unspecified value, so each holder entry is reset explicitly.
  for (int32_t c = 0; c < m_channels; ++c) {
    if (m_usedChannels.test(c)) {
      m_queues[at(c)].pushBack(std::move(m_blockHolder[at(c)]));
    } else {
      giveBack(std::move(m_blockHolder[at(c)]));
    }
    m_blockHolder[at(c)] = std::vector<float>();
    m_blockPointers[at(c)] = nullptr;
  }
  // From here on the upstream is not asked again through the queues, while blocks already queued
  // are still served.
  if (n < size) {
    m_endOfStream = true;
  }
  return n;
}

void DemuxAudioSource::giveBackHeld() {
  for (int32_t c = 0; c < m_channels; ++c) {
    giveBack(std::move(m_blockHolder[at(c)]));
    m_blockHolder[at(c)] = std::vector<float>();
    m_blockPointers[at(c)] = nullptr;
  }
}

void DemuxAudioSource::SingleChanSource::close() { m_demux->close(); }

int32_t DemuxAudioSource::SingleChanSource::readSamples(std::span<float> dst) {
  return m_demux->readChannel(m_channel, dst);
}

}  // namespace vrex::utils
