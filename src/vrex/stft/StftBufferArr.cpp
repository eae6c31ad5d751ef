/*
 * Allocates equal zeroed sample blocks and hands out bounds-checked views that write straight
 * through to the stored samples.
 */
#include "vrex/stft/StftBufferArr.h"

#include <string>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::stft {

StftBufferArr::StftBufferArr(int count, int blockSize) : m_blockSize(blockSize) {
  // Checked before the casts to size_t, which would turn a negative into a huge allocation.
  if (count < 0 || blockSize < 0) {
    throw ploven::common::utils::InvalidArgument(std::to_string(count < 0 ? count : blockSize));
  }
  m_blocks.assign(static_cast<std::size_t>(count), std::vector<float>(static_cast<std::size_t>(blockSize)));
}

std::span<float> StftBufferArr::block(int slot) {
  if (slot < 0 || slot >= getCount()) {
    throw ploven::common::utils::OutOfRange("block slot " + std::to_string(slot));
  }
  return m_blocks[static_cast<std::size_t>(slot)];
}

// Borrows the bounds check of the mutable overload, which changes nothing itself.
std::span<const float> StftBufferArr::block(int slot) const {
  return const_cast<StftBufferArr*>(this)->block(slot);
}

}  // namespace vrex::stft
