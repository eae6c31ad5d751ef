/*
 * Hands ShellHeapEngine a weight worked out from the ratio: 0.5 for ratio 2.
 */
#include "vrex/fourier/ShellHeapZeroEngine.h"

namespace vrex::fourier {

ShellHeapZeroEngine::ShellHeapZeroEngine(double ratio, int fftSize, int overlap)
    : m_engine(ratio, frequencyWeightFor(ratio), fftSize, overlap) {}

}  // namespace vrex::fourier
