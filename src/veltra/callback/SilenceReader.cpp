/*
 * Zeroes every channel of the block over its full length and adds that length to a running count.
 */
#include "veltra/callback/SilenceReader.h"

#include <algorithm>

namespace veltra::callback {

int32_t SilenceReader::read(const ploven::common::AudioBlock& buffers, int32_t /*frames*/) {
  const int32_t n = buffers.frames();
  for (int32_t c = 0; c < buffers.channels(); ++c) {
    std::span<float> channel = buffers[c];
    std::fill(channel.begin(), channel.end(), 0.0f);
  }
  // Veltra::prepareRealtime computes the lag from this total.
  m_counter.fetch_add(n);
  return n;
}

}  // namespace veltra::callback
