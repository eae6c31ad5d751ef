#pragma once

#include <cstdint>
#include <vector>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "vrex/utils/buffer/FloatQueue.h"

namespace vrex::utils::resample {

// A multichannel source whose subclass produces audio in whole blocks of a fixed length; the
// frame hands it out in reads of any length through one float queue per channel. The
// upstream is borrowed and must outlive this source; its format is the one reported.
class MultiChanProcessedSource : public ploven::common::IMultiChanAudioSource {
 public:
  // Every queue holds blockSize + maxReadSize floats, all allocated here.
  MultiChanProcessedSource(ploven::common::IMultiChanAudioSource& source, int32_t channels, int32_t blockSize,
                           int32_t maxReadSize);
  MultiChanProcessedSource(const MultiChanProcessedSource&) = delete;
  MultiChanProcessedSource& operator=(const MultiChanProcessedSource&) = delete;

  // The upstream's format, unchanged (for a resampler that is its input rate).
  ploven::common::AudioStreamFormat getAudioFormat() override;
  // dest.frames() frames, in reads of at most maxReadSize; stops after the first short one.
  int32_t readSamples(const ploven::common::AudioBlock& dest) override;
  // count frames into dest[c][offset, offset + count); fewer once the stream has ended.
  // InvalidArgument "Read amount <count> > maxReadSize <max>" above maxReadSize.
  int32_t readSamples(const ploven::common::AudioBlock& dest, int32_t offset, int32_t count);

  int32_t getChannels() const { return m_channels; }
  int32_t getBlockSize() const { return m_blockSize; }
  int32_t getMaxReadSize() const { return m_maxReadSize; }

 protected:
  // Fills one block of blockSize frames per channel; returns how many are valid: blockSize
  // until the stream ends, then fewer. The invalid tail is never handed out.
  virtual int32_t process(const ploven::common::AudioBlock& buffers) = 0;

 private:
  ploven::common::IMultiChanAudioSource* m_source;
  ploven::common::AudioBuffer m_processBuffers;
  std::vector<buffer::FloatQueue> m_queues;
  int32_t m_channels;
  int32_t m_blockSize;
  int32_t m_maxReadSize;
};

}  // namespace vrex::utils::resample
