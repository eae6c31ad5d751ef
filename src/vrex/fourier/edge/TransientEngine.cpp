/*
 * Each detect has the pre-processor turn the marked candidates into band flags, then confirm keeps
 * those also flagged in the previous call and moves the flag history on, so it must run once per
 * frame.
 */
#include "vrex/fourier/edge/TransientEngine.h"

#include <algorithm>
#include <cstddef>

namespace vrex::fourier::edge {

TransientEngine::TransientEngine(int binCount, double sampleRate, double threshold)
    : m_preProcessor(binCount, sampleRate, threshold), m_binCount(binCount) {
  m_candidates = marlith::structs::BitSet(binCount);
  m_previousFlags = marlith::structs::BitSet(binCount);
  m_earlierFlags = marlith::structs::BitSet(binCount);
  m_loneFlags = marlith::structs::BitSet(binCount);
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
  // The first frame of a stream flags every band that its chain of frequency steps covers.
  const bool afterFirst = m_frames >= 2;
  for (int i = 0; i < m_binCount; ++i) {
    const bool flagged = m_candidates.test(i);
    const bool previous = m_previousFlags.test(i);
    // Flags of 0, 1, 0 over three frames set the lone flag in the third; 1, 1, 0 does not.
    m_loneFlags.set(i, afterFirst && previous && !flagged && !m_earlierFlags.test(i));
    if (!previous) {
      m_candidates.clear(i);
    }
    m_earlierFlags.set(i, previous);
    // Stores the flag as read before the clearing above; storing the confirmed bit instead would
    // leave the history empty, and no bin could ever be confirmed.
    m_previousFlags.set(i, flagged);
  }
  m_frames = std::min(m_frames + 1, 2);
  return m_candidates;
}

}  // namespace vrex::fourier::edge
