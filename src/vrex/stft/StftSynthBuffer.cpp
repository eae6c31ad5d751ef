/*
 * Allocates a zeroed frame and overlap ring, clamping negative lengths to empty vectors.
 */
#include "vrex/stft/StftSynthBuffer.h"

#include <algorithm>

namespace vrex::stft {

StftSynthBuffer::StftSynthBuffer(int fftSize, int hopSize)
    : frame(static_cast<std::size_t>(std::max(fftSize, 0))),
      overlapRing(static_cast<std::size_t>(std::max(fftSize - hopSize, 0))) {}

}  // namespace vrex::stft
