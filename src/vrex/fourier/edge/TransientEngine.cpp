#include "vrex/fourier/edge/TransientEngine.h"

#include <cstddef>

namespace vrex::fourier::edge {

TransientEngine::TransientEngine(int binCount, double sampleRate, double threshold)
    : m_preProcessor(binCount, sampleRate, threshold), m_binCount(binCount) {
  m_candidates = marlith::structs::BitSet(binCount);
  m_previousFlags = marlith::structs::BitSet(binCount);
}

marlith::structs::BitSet& TransientEngine::detect() {
  m_preProcessor.preProcess(m_candidates);
  return confirm();
}

marlith::structs::BitSet& TransientEngine::detect(std::span<const float> power, std::span<const float> prevPower,
                                                  int inputHop) {
  m_preProcessor.preProcessOnsets(m_candidates, power, prevPower, inputHop);
  return confirm();
}

marlith::structs::BitSet& TransientEngine::confirm() {
  for (int i = 0; i < m_binCount; ++i) {
    const bool flagged = m_candidates.test(i);
    if (!m_previousFlags.test(i)) {
      m_candidates.clear(i);
    }
    m_previousFlags.set(i, flagged);
  }
  return m_candidates;
}

}  // namespace vrex::fourier::edge
