#include "ploven/engine/bridges/RebufferingPullAdapter.h"

#include <algorithm>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/bridges/McPullFromMcPull.h"

namespace ploven::engine::bridges {

int32_t RebufferingPullAdapter::process(common::IMultiChanAudioSource& source, const common::AudioBlock& output) {
  if (!m_allocated) {
    const int32_t chunk = m_bridge.getChunkLength(m_hostInfo);
    if (chunk < 0) {
      throw common::utils::InvalidArgument("Negative array size: " + std::to_string(chunk));
    }
    // Allocated once, on the first call; reused for good.
    m_block.resize(output.channels(), chunk);
    m_allocated = true;
    m_readPosition = chunk;
  }
  if (output.channels() > m_block.channels()) {
    throw common::utils::OutOfRange("more channels than the re-buffering block");
  }
  const int32_t blockLength = m_block.frames();
  const int32_t length = output.frames();
  int32_t pos = 0;
  int32_t written = 0;
  while (pos < length) {
    if (m_readPosition >= blockLength) {
      m_validFrames = m_bridge.pullPlugin().process(source, m_block.view());
      m_readPosition = 0;
    }
    const int32_t n = std::min(length - pos, blockLength - m_readPosition);
    for (int c = 0; c < output.channels(); ++c) {
      const auto from = m_block.channel(c).subspan(static_cast<std::size_t>(m_readPosition), static_cast<std::size_t>(n));
      std::copy(from.begin(), from.end(), output.channel(c).begin() + pos);
    }
    // Frames past what the plugin reported are copied too, but not counted.
    // In 64 bits: a hugely negative plugin result counts nothing rather than wrapping around.
    written += static_cast<int32_t>(
        std::max<int64_t>(0, std::min<int64_t>(n, static_cast<int64_t>(m_validFrames) - m_readPosition)));
    m_readPosition += n;
    pos += n;
  }
  return written;
}

}  // namespace ploven::engine::bridges
