/*
 * Recycles channel arrays through free lists keyed by length, so an array returned at one size can
 * only serve a later request for that same size.
 */
#include "vrex/utils/PooledDemuxAudioSource.h"

#include <utility>

namespace vrex::utils {

using marlith::utils::BufferPool;

PooledDemuxAudioSource::PooledDemuxAudioSource(ploven::common::IMultiChanAudioSource& upstream)
    : DemuxAudioSource(upstream, kMaxQueuedBlocks) {}

std::vector<float> PooledDemuxAudioSource::takeArray(int32_t size) {
  return BufferPool::removeOrCreate(m_pool.getFreeList(size), size);
}

void PooledDemuxAudioSource::giveBack(std::vector<float> array) {
  // An empty array has no samples to reuse.
  if (array.empty()) {
    return;
  }
  m_pool.getFreeList(static_cast<int32_t>(array.size())).add(std::move(array));
}

}  // namespace vrex::utils
