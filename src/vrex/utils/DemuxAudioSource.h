#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "marlith/struct/BitSet.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/ISingleChanAudioSource.h"
#include "ploven/common/utils/Monitor.h"
#include "vrex/utils/IDemuxAudioSource.h"

namespace vrex::utils {

// Splits one multichannel pull source into one single-channel source per channel. The
// upstream is read in multichannel blocks on demand; each channel's part of a block waits in
// that channel's queue until its reader has consumed it, and the parts of channels nobody
// reads are dropped. This variant allocates every block; PooledDemuxAudioSource recycles them.
//
// Channel reads (and the upstream reads they trigger) are serialised by a lock, so the
// channel sources may be read from different threads. The upstream is borrowed and must
// outlive the demultiplexer.
class DemuxAudioSource : public IDemuxAudioSource {
 public:
  class SingleChanSource final : public ploven::common::ISingleChanAudioSource {
   public:
    SingleChanSource(DemuxAudioSource& demux, int32_t channel) : m_demux(&demux), m_channel(channel) {}

    // Closes the shared upstream.
    void close() override;
    int32_t readSamples(std::span<float> dst) override;

    int32_t getChannel() const { return m_channel; }

   private:
    DemuxAudioSource* m_demux;
    int32_t m_channel;
  };

  // A request above this many frames is served in blocks of kLargeRequestBlock frames.
  static constexpr int32_t kMaxBlock = 32768;
  static constexpr int32_t kLargeRequestBlock = 2048;

  // Reads the upstream's format once for the channel count.
  explicit DemuxAudioSource(ploven::common::IMultiChanAudioSource& upstream);
  ~DemuxAudioSource() override;
  DemuxAudioSource(const DemuxAudioSource&) = delete;
  DemuxAudioSource& operator=(const DemuxAudioSource&) = delete;

  // OutOfRange outside [0, channels). A new source once reading has started is an
  // invalid-state error; a source created before is still returned.
  ploven::common::ISingleChanAudioSource& getSourceForChannel(int32_t channel) override;
  void close() override;
  // The upstream's rate and bits with 1 channel.
  ploven::common::AudioStreamFormat getAudioFormat() override;
  // Straight to the upstream, past the queues.
  int32_t readSamples(const ploven::common::AudioBlock& buffers) override;

  int32_t getChannelCount() const { return m_channels; }
  // Blocks waiting in a channel's queue.
  int32_t getQueuedBlocks(int32_t channel) const;

 protected:
  // maxQueuedBlocks 0 leaves the queues unbounded.
  DemuxAudioSource(ploven::common::IMultiChanAudioSource& upstream, int32_t maxQueuedBlocks);

  // One channel array of a new block, `size` frames long.
  virtual std::vector<float> takeArray(int32_t size);
  // A channel array that is no longer needed: consumed by its reader, or not read at all.
  virtual void giveBack(std::vector<float> array);

 private:
  // A first-in-first-out queue of one channel's block parts; unbounded, or failing with an
  // invalid-state error beyond its bound. Taking and giving back move the arrays, so a bounded
  // queue never allocates after construction.
  class BlockQueue final {
   public:
    explicit BlockQueue(int32_t bound);
    bool empty() const { return m_count == 0; }
    bool full() const { return m_bound > 0 && m_count == static_cast<std::size_t>(m_bound); }
    std::size_t size() const { return m_count; }
    std::vector<float>& front() { return m_slots[m_head]; }
    std::vector<float> popFront();
    void pushBack(std::vector<float>&& block);

   private:
    std::vector<std::vector<float>> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
    int32_t m_bound;
  };

  int32_t readChannel(int32_t channel, std::span<float> dst);
  int32_t readNextBlock(int32_t wanted);
  void giveBackHeld();

  ploven::common::IMultiChanAudioSource* m_upstream;
  int32_t m_channels;
  std::vector<std::unique_ptr<SingleChanSource>> m_channelSources;
  // The same sources for the lock-free look-up of one created earlier, perhaps on another thread.
  std::vector<std::atomic<SingleChanSource*>> m_published;
  std::vector<BlockQueue> m_queues;
  std::vector<int32_t> m_readOffsets;
  marlith::structs::BitSet m_usedChannels;
  // The arrays of the block being read from the upstream, and their channel table.
  std::vector<std::vector<float>> m_blockHolder;
  std::vector<float*> m_blockPointers;
  mutable ploven::common::utils::Monitor m_lock{"DemuxAudioSource"};
  bool m_readingStarted = false;
  bool m_endOfStream = false;
};

}  // namespace vrex::utils
