/*
 * Passes block reads on to the current reader and turns its answer into a frame count that is
 * never negative.
 */
#include "veltra/callback/AudioSource.h"

#include "ploven/common/utils/Exceptions.h"

namespace veltra::callback {

ploven::common::AudioStreamFormat AudioSource::getAudioFormat() {
  return ploven::common::AudioStreamFormat{static_cast<double>(m_info.sampleRate), m_info.channels, 32};
}

int32_t AudioSource::readSamples(const ploven::common::AudioBlock& buffers) {
  if (m_endOfInput) {
    return 0;
  }
  // Tested after the end flag, so an ended input returns 0 even with no reader set.
  if (m_reader == nullptr) {
    throw ploven::common::utils::NullReference("no reader for the engine's input");
  }
  const int32_t wanted = buffers.frames();
  if (wanted > m_largestRead) {
    m_largestRead = wanted;
  }
  int32_t delivered = m_reader->read(buffers, wanted);
  if (delivered < 0) {
    delivered = 0;
  }
  // A read of 0 frames that delivers 0 is full, not the end.
  if (delivered < wanted) {
    // If 512 frames are wanted and 300 arrive, this read returns 300 and the next returns 0.
    m_endOfInput = true;
  }
  return delivered;
}

}  // namespace veltra::callback
