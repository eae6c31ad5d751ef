#include "vrex/fourier/ShellHeapNoiseEngine.h"

namespace vrex::fourier {

ShellHeapNoiseEngine::ShellHeapNoiseEngine(double ratio, double frequencyWeight, int fftSize, int overlap,
                                           bool randomize, int minAnchorFrames, int level, int quality)
    : m_band(ratio, frequencyWeight, fftSize, overlap, randomize, minAnchorFrames,
             ShellHeapBandCore::tonalBoostFor(quality, level, ratio),
             ShellHeapBandCore::noiseBoostFor(quality, level, ratio)) {}

void ShellHeapNoiseEngine::process(int inputHop, std::span<const marlith::math::Cmplx> mix,
                                   const ploven::common::PlanarView<marlith::math::Cmplx>& channels) {
  ShellHeapCore& core = m_band.core();
  m_band.beginFrame(inputHop, mix, channels);
  ShellHeapBandCore::PhaseSteps steps{m_band, m_band.frequencyFactor()};
  core.merge(m_band.prevOrder(), steps);
  core.setRotations();
  core.applyPhasePropagation(channels);
  // The one scratch value of the frame; on the stack, so nothing is allocated.
  marlith::math::Cmplx scratch;
  m_band.applyGains(channels, scratch);
  // Copied, not exchanged: the current array keeps its values for the next frame.
  core.copyPhases();
  m_band.endFrame(channels);
}

}  // namespace vrex::fourier
