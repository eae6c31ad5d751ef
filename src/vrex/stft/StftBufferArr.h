#pragma once

#include <span>
#include <vector>

namespace vrex::stft {

// A ring of `count` blocks of `blockSize` samples, zero at first; the sliding analyser keeps
// its last frame's worth of hop blocks here.
class StftBufferArr final {
 public:
  StftBufferArr(int count, int blockSize);

  int getCount() const { return static_cast<int>(m_blocks.size()); }
  int getBlockSize() const { return m_blockSize; }
  std::span<float> block(int slot);
  std::span<const float> block(int slot) const;

 private:
  std::vector<std::vector<float>> m_blocks;
  int m_blockSize;
};

}  // namespace vrex::stft
