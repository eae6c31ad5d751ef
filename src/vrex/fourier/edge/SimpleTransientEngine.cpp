/*
 * Both detect overloads rewrite in place the set that the engine marked, so each frame needs
 * newFrame and fresh marking first; otherwise the last frame's reported bins would count as
 * candidates again.
 */
#include "vrex/fourier/edge/SimpleTransientEngine.h"

namespace vrex::fourier::edge {

SimpleTransientEngine::SimpleTransientEngine(int binCount, double sampleRate, double threshold)
    : m_preProcessor(binCount, sampleRate, threshold) {
  m_candidates = marlith::structs::BitSet(binCount);
}

marlith::structs::BitSet& SimpleTransientEngine::detect() {
  m_preProcessor.preProcess(m_candidates);
  return m_candidates;
}

marlith::structs::BitSet& SimpleTransientEngine::detect(std::span<const float> power,
                                                        std::span<const float> prevPower, int inputHop) {
  m_preProcessor.preProcessOnsets(m_candidates, power, prevPower, inputHop);
  return m_candidates;
}

}  // namespace vrex::fourier::edge
