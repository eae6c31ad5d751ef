#pragma once

#include <algorithm>
#include <cstdint>

#include "ploven/common/PlanarView.h"

namespace vrex::utils::resample {

// Serves a read of any length from an engine that produces whole blocks of one length: a read
// of exactly that length goes straight through; any other runs the engine once on a scratch
// block and copies the valid frames, zeroing the rest.
class BlockReadAdapter final {
 public:
  // run(block) fills a block of blockLength frames and returns its valid frames.
  template <typename Run>
  int32_t read(const ploven::common::AudioBlock& out, int blockLength, Run run) {
    if (out.frames() == blockLength) {
      return run(out);
    }
    // Made on first need; the converters of this system always ask for whole blocks.
    if (m_scratch.channels() != out.channels() || m_scratch.frames() != blockLength) {
      m_scratch.resize(out.channels(), blockLength);
    }
    const int32_t valid = std::min<int32_t>(run(m_scratch.view()), out.frames());
    for (int c = 0; c < out.channels(); ++c) {
      const auto from = m_scratch.channel(c);
      const auto to = out.channel(c);
      std::copy_n(from.begin(), valid, to.begin());
      std::fill(to.begin() + valid, to.end(), 0.0f);
    }
    return valid;
  }

 private:
  ploven::common::AudioBuffer m_scratch;
};

}  // namespace vrex::utils::resample
