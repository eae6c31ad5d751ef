#pragma once

#include <cstdint>
#include <vector>

#include "marlith/utils/BufferPool.h"
#include "vrex/utils/DemuxAudioSource.h"

namespace vrex::utils {

// The demultiplexer of the real-time path: block arrays come from a pool of its own and go
// back to it once read, so steady-state reading allocates nothing. Each channel holds at most
// kMaxQueuedBlocks blocks; a reader that falls that far behind the others makes the next
// block read fail with an invalid-state error.
class PooledDemuxAudioSource final : public DemuxAudioSource {
 public:
  static constexpr int32_t kMaxQueuedBlocks = 50;

  explicit PooledDemuxAudioSource(ploven::common::IMultiChanAudioSource& upstream);

 protected:
  std::vector<float> takeArray(int32_t size) override;
  void giveBack(std::vector<float> array) override;

 private:
  // Used only under the demultiplexer's lock.
  marlith::utils::BufferPool m_pool;
};

}  // namespace vrex::utils
