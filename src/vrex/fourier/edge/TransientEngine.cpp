/*
 * Flags bands from the marked candidates and passes on only bins that were also flagged one frame
 * earlier. Both forms of detect end in confirm, which saves the flags for the next frame, so each
 * frame needs newFrame, the marking and then exactly one detect.
 */
#include "vrex/fourier/edge/TransientEngine.h"

#include <cstddef>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::fourier::edge {

TransientEngine::TransientEngine(int binCount, double sampleRate, double threshold)
    : m_preProcessor(binCount, sampleRate, threshold), m_binCount(binCount) {
  m_candidates = marlith::structs::BitSet(binCount);
  m_previousFlags = marlith::structs::BitSet(binCount);
  m_previousBands = marlith::structs::BitSet(m_preProcessor.getBandCount());
  m_openBands = marlith::structs::BitSet(m_preProcessor.getBandCount());
}

marlith::structs::BitSet& TransientEngine::detect() {
  m_preProcessor.preProcess(m_candidates);
  return confirm();
}

marlith::structs::BitSet& TransientEngine::detect(std::span<const float> power, std::span<const float> prevPower) {
  const auto n = static_cast<std::size_t>(m_binCount);
  if (power.size() < n || prevPower.size() < n) {
    throw ploven::common::utils::InvalidArgument("fewer powers than bins");
  }
  m_openBands.clearAll();
  for (int b = 0; b < m_preProcessor.getBandCount(); ++b) {
    if (m_previousBands.test(b)) {
      m_openBands.set(b);
      continue;
    }
    double now = 0.0;
    double before = 0.0;
    for (int k = m_preProcessor.getBandStart(b); k < m_preProcessor.getBandEnd(b); ++k) {
      now += static_cast<double>(power[static_cast<std::size_t>(k)]);
      before += static_cast<double>(prevPower[static_cast<std::size_t>(k)]);
    }
    // The comparison is strict: silence after silence stays shut, and a rise from 2 to 8 is not
    // enough.
    if (now > kOnsetGrowth * before) {
      m_openBands.set(b);
    }
  }
  m_preProcessor.preProcess(m_candidates, m_openBands);
  return confirm();
}

marlith::structs::BitSet& TransientEngine::confirm() {
  // Same size, so the copy reuses the words it has.
  m_previousBands = m_preProcessor.getFlaggedBands();
  for (int i = 0; i < m_binCount; ++i) {
    // Read before the bin may be cleared, so a first flag is withheld yet remembered: flags 1, 1,
    // 0 over three frames report 0, 1, 0.
    const bool flagged = m_candidates.test(i);
    if (!m_previousFlags.test(i)) {
      m_candidates.clear(i);
    }
    m_previousFlags.set(i, flagged);
  }
  return m_candidates;
}

}  // namespace vrex::fourier::edge
