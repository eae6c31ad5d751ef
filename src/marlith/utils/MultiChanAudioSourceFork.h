#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ploven/common/IMultiChanAudioSource.h"

namespace marlith::utils {

// Shares one multi-channel pull source among several readers that advance independently.
// Frames stay buffered until every reader has passed them, so the buffer grows only to the
// spread between the slowest and the fastest reader; once it has, reading allocates nothing.
// Not synchronised: all readers are used from one thread at a time. The shared source is
// borrowed, must outlive the fork, and is never closed by it.
class MultiChanAudioSourceFork final {
 public:
  // Reader view i of the fork; closing it does nothing.
  class ReaderSource final : public ploven::common::IMultiChanAudioSource {
   public:
    ReaderSource(MultiChanAudioSourceFork& fork, int32_t index) : m_fork(&fork), m_index(index) {}

    void close() override {}
    ploven::common::AudioStreamFormat getAudioFormat() override;
    int32_t readSamples(const ploven::common::AudioBlock& buffers) override;

    int32_t getIndex() const { return m_index; }

   private:
    MultiChanAudioSourceFork* m_fork;
    int32_t m_index;
  };

  // readerNames must hold exactly readerCount labels (invalid-argument error otherwise).
  MultiChanAudioSourceFork(ploven::common::IMultiChanAudioSource& source, int32_t readerCount, int32_t channelCount,
                           std::string name, std::vector<std::string> readerNames);
  MultiChanAudioSourceFork(const MultiChanAudioSourceFork&) = delete;
  MultiChanAudioSourceFork& operator=(const MultiChanAudioSourceFork&) = delete;

  ReaderSource& getSource(int32_t index);

  // Fills the reader's next frames into the first channelCount channels of dst and returns
  // how many: dst.frames() unless the source has ended.
  int32_t readSamples(int32_t reader, const ploven::common::AudioBlock& dst);

  const std::string& getName() const { return m_name; }
  int32_t getReaderCount() const { return m_readerCount; }
  int32_t getChannelCount() const { return m_channelCount; }
  // Frames the reader can read now without the fork reading its source.
  int32_t getBuffered(int32_t reader) const;
  // Keeps the reader's last `frames` frames buffered as though the reader had not read them
  // yet: a reader that runs ahead on frames already buffered then leaves the fork's own reads
  // of its source, their sizes and their moments, as they would have been.
  void setHeld(int32_t reader, int32_t frames);

  // Frames each shared channel array can hold.
  int32_t getCapacity() const { return m_capacity; }

  // Makes room for the buffer to grow to `frames` without allocating.
  void reserve(int32_t frames);
  // What the buffer can come to hold when no reader is ever more than `spread` frames further
  // on than the slowest one, the frames of its read included; no read of the source asks for
  // more either. Saturates at the int range.
  static int32_t framesForSpread(int64_t spread);

 private:
  void compact();
  void grow(int32_t frames);
  void refill();

  ploven::common::IMultiChanAudioSource* m_source;
  std::vector<std::unique_ptr<ReaderSource>> m_readers;
  std::string m_name;
  std::vector<std::string> m_readerNames;
  std::vector<std::vector<float>> m_buffer;
  std::vector<int32_t> m_readPos;
  // Per reader: frames behind its position that compaction keeps.
  std::vector<int32_t> m_held;
  // Channel table of the free tail handed to the source by a refill.
  std::vector<float*> m_tailPointers;
  int32_t m_readerCount;
  int32_t m_channelCount;
  int32_t m_fill = 0;
  int32_t m_capacity = 0;
};

}  // namespace marlith::utils
