#include "vrex/fourier/ShellHeapTrNoiseEngine.h"

#include <cmath>
#include <limits>
#include <span>

namespace vrex::fourier {

namespace {

using marlith::math::Cmplx;

constexpr float kSmallestNormal = std::numeric_limits<float>::min();

// Confirmed transient bins are raised by this factor in the frame that carries them.
constexpr float kTransientBoost = 1.414f;

// Alpha-max-plus-beta-min estimate of |h|, 5.2 % below to 2.6 % above the true magnitude.
float magnitudeEstimate(const Cmplx& h) {
  const float a = std::fabs(h.re);
  const float b = std::fabs(h.im);
  const double hi = static_cast<double>(ShellHeapBandCore::maxOf(a, b));
  const double lo = static_cast<double>(ShellHeapBandCore::minOf(a, b));
  return static_cast<float>(0.948059448969 * hi + 0.392699081699 * lo);
}

// The band engines' merge actions, and every bin placed by a frequency step marked as a
// transient candidate before it is given its phase, unless the bin has no power in the mix.
// Zero-power bins tie with each other, so the heap reaches them all by frequency steps; in
// digital silence, or when the channels cancel in the mix (anti-phase stereo), they would be
// confirmed as transient in every frame and the pre-echo limit would hold the output at the
// silent level of the first frame for good.
struct CandidateSteps {
  ShellHeapBandCore::PhaseSteps steps;
  marlith::structs::BitSet& candidates;
  std::span<const float> power;
  void listPick(int m) { steps.listPick(m); }
  void timeStep(int m) { steps.timeStep(m); }
  void heapPop(int m) { steps.heapPop(m); }
  void frequencyStep(int m, int nb) {
    if (power[static_cast<std::size_t>(nb)] != 0.0f) {
      candidates.set(nb);
    }
    steps.frequencyStep(m, nb);
  }
};

}  // namespace

ShellHeapTrNoiseEngine::ShellHeapTrNoiseEngine(double ratio, double frequencyWeight, int fftSize, int overlap,
                                               bool /*randomize*/, int level, int /*quality*/, double sensitivity)
    : m_band(ratio, frequencyWeight, fftSize, overlap, false, 0, ShellHeapBandCore::tonalBoostFor(3, level, ratio),
             ShellHeapBandCore::noiseBoostFor(3, level, ratio)),
      m_sensitivity(sensitivity) {}

void ShellHeapTrNoiseEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  const int channels = ShellHeapBandCore::channelCountOf(info);
  m_band.startProcessing(info);
  const int n = m_band.core().getBinCount();
  m_transientEngine =
      std::make_unique<edge::TransientEngine>(n, info.getSampleRate(), 1.0 - 0.2 * m_sensitivity);
  m_shift = std::make_unique<edge::TransientShift>(m_band.core().getFftSize(), m_band.core().getRatio());
  m_channels = channels;
  const auto size = static_cast<std::size_t>(channels) * static_cast<std::size_t>(n);
  m_heldFrame.assign(size, Cmplx());
  m_heldMagnitude.assign(size, 0.0f);
}

const marlith::structs::BitSet* ShellHeapTrNoiseEngine::getTransients() const {
  return m_transientEngine ? &m_transientEngine->getCandidates() : nullptr;
}

void ShellHeapTrNoiseEngine::process(int inputHop, std::span<const Cmplx> mix,
                                     const ploven::common::PlanarView<Cmplx>& channels) {
  ShellHeapBandCore::checkChannelCount(m_transientEngine != nullptr, channels, m_channels);
  ShellHeapCore& core = m_band.core();
  const int n = core.getBinCount();
  m_band.beginFrame(inputHop, mix, channels);

  edge::TransientEngine& detector = *m_transientEngine;
  detector.newFrame();
  CandidateSteps steps{{m_band, m_band.frequencyFactor()}, detector.getCandidates(), core.curPower()};
  core.merge(m_band.prevOrder(), steps);
  core.setRotations();
  // Only bands whose mix power grew start a transient, so a steady tone's skirt, which the merge
  // reaches by frequency steps in every frame, is no transient.
  const marlith::structs::BitSet& transients = detector.detect(core.curPower(), core.prevPower(), inputHop);

  // A confirmed bin restarts from its analysis phase, moved so that the transient lands at its
  // stretched time rather than at its offset from the frame centre; with the mix × rotation kept
  // as its previous output, its next time step continues from where the transient now is.
  std::span<Cmplx> rotation = core.rotation();
  const int first = transients.nextSetBit(0);
  if (first >= 0) {
    const double shift = m_shift->shiftFor(m_shift->onsetOffset(core.normalizedMix(), transients));
    for (int k = first; k >= 0; k = transients.nextSetBit(k + 1)) {
      rotation[static_cast<std::size_t>(k)] = m_shift->phasor(k, shift);
    }
  }

  // The held frame goes out in this call and precedes the confirmed transient: it may not be
  // louder than the frame output before it. The transient frame itself is raised.
  for (int c = 0; c < m_channels; ++c) {
    Cmplx* const bins = channels[c].data();
    const std::size_t row = static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
    Cmplx* const held = m_heldFrame.data() + row;
    float* const heldMagnitude = m_heldMagnitude.data() + row;
    for (int k = 0; k < n; ++k) {
      float mag = magnitudeEstimate(held[k]);
      if (transients.test(k)) {
        const float hm = heldMagnitude[k];
        if (mag > hm) {
          if (mag > kSmallestNormal) {
            held[k].mul(hm / mag);
          }
          mag = hm;
        }
        bins[k].mul(kTransientBoost);
      }
      heldMagnitude[k] = mag;
    }
  }

  core.applyPhasePropagation(channels);
  Cmplx unused;
  m_band.applyGains(channels, unused);
  core.copyPhases();
  m_band.exchangeWithHeld(channels, m_heldFrame);
  m_band.endFrame(channels);
}

}  // namespace vrex::fourier
