#pragma once

#include <vector>

namespace vrex::stft {

// Frame and overlap state of one synthesizer: the current resynthesised frame, and a ring of
// numHops - 1 hop blocks of pending overlap-add sums addressed modulo its length.
struct StftSynthBuffer {
  StftSynthBuffer(int fftSize, int hopSize);

  std::vector<float> frame;
  std::vector<float> overlapRing;
  // Start of the block that is output next.
  int ringPos = 0;
};

}  // namespace vrex::stft
