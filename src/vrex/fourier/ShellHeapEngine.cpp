/*
 * Runs one frame of the plain heap engine from start to end on the shared core. Two bin orders
 * alternate between frames: the merge walks one while the other, already sorted by this frame's
 * powers, waits for the next call.
 */
#include "vrex/fourier/ShellHeapEngine.h"

#include <algorithm>
#include <numeric>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::fourier {

ShellHeapEngine::ShellHeapEngine(double ratio, double frequencyWeight, int fftSize, int overlap)
    : m_core(ratio, fftSize, overlap), m_frequencyWeight(frequencyWeight) {}

void ShellHeapEngine::setProcessingRange(int, int) { throw ploven::common::utils::Unsupported(); }

void ShellHeapEngine::startProcessing(const ploven::plugin::IProcessingInfo&) {
  m_core.startProcessing();
  m_order.resize(static_cast<std::size_t>(m_core.getBinCount()));
  std::iota(m_order.begin(), m_order.end(), 0);
  m_nextOrder.assign(m_order.size(), 0);
  // No order has been sorted ahead after a restart, so the first frame sorts its own.
  m_nextOrderSorted = false;
}

void ShellHeapEngine::process(int inputHop, std::span<const marlith::math::Cmplx> mix,
                              const ploven::common::PlanarView<marlith::math::Cmplx>& channels) {
  m_core.checkFrame(mix, channels);
  m_core.normalize(mix, channels);
  m_core.beginFrame(inputHop);
  if (m_nextOrderSorted) {
    m_order.swap(m_nextOrder);
  } else {
    m_core.sortByPower(m_order, m_core.prevPower());
  }
  std::copy(m_order.begin(), m_order.end(), m_nextOrder.begin());
  m_core.sortByCurrentPower(m_nextOrder);
  m_nextOrderSorted = true;
  const double w = m_frequencyWeight;
  // A weight of 0.5 and a ratio of 2 give 0.5 + 1 = 1.5; a weight of 0 gives 1.
  ShellHeapCore::PhaseSteps steps{m_core, (1.0 - w) + (w * m_core.getRatio())};
  m_core.merge(m_order, steps);
  m_core.setRotations();
  m_core.applyPhasePropagation(channels);
  // Only after the merge, whose time steps still need the last frame's phases.
  m_core.swapPhases();
  m_core.normalizeChannels(channels);
}

}  // namespace vrex::fourier
