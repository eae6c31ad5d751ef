/*
 * Brackets one frame of heap phase propagation with noise analysis, gains and band limiting. After
 * startProcessing has sized the state, beginFrame puts the spectra into the core's normalised form
 * and computes the noiseness. The caller then merges over prevOrder and rotates the channels
 * through the core, and the merge steps update the anchor counts. applyGains reads that noiseness
 * and those counts, so it belongs after the merge, and endFrame comes last because it undoes the
 * normalised form. The remaining helpers serve engines that track transients or hold a frame back.
 */
#include "vrex/fourier/ShellHeapBandCore.h"

#include <numeric>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "vrex/fourier/noise/VeltraBalance.h"

namespace vrex::fourier {

ShellHeapBandCore::ShellHeapBandCore(double ratio, double frequencyWeight, int fftSize, int overlap,
                                     bool randomize, int minAnchorFrames, float tonalBoost, float noiseBoost)
    : m_core(ratio, fftSize, overlap),
      m_frequencyWeight(frequencyWeight),
      m_randomize(randomize),
      m_minAnchorFrames(minAnchorFrames),
      m_tonalBoost(tonalBoost),
      m_noiseBoost(noiseBoost) {}

float ShellHeapBandCore::tonalBoostFor(int quality, int level, double ratio) {
  return static_cast<float>(noise::VeltraBalance::pickTonalRatio(quality, level, ratio));
}

float ShellHeapBandCore::noiseBoostFor(int quality, int level, double ratio) {
  return static_cast<float>(noise::VeltraBalance::pickNoiseRatio(quality, level, ratio));
}

void ShellHeapBandCore::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  m_core.startProcessing();
  const auto n = static_cast<std::size_t>(m_core.getBinCount());
  m_prevOrder.resize(n);
  m_curOrder.resize(n);
  // The sort reorders these lists in place, so each must already hold every bin exactly once.
  std::iota(m_prevOrder.begin(), m_prevOrder.end(), 0);
  std::iota(m_curOrder.begin(), m_curOrder.end(), 0);
  // Every level analyses at the stream's rate, so the noise bands are nominal in hertz on
  // levels that run decimated or resampled.
  m_noiseEngine = std::make_unique<noise::NoiseEngine>(m_core.getBinCount(), 10.0f, 0.5f, info.getSampleRate(), 2.0f);
  if (m_randomize) {
    m_anchorCount.assign(n, 0);
    m_generator.emplace(0);
  } else {
    // An empty count vector is the off switch that countTimeStep, resetAnchor and applyGains test.
    m_anchorCount.clear();
    m_generator.reset();
  }
}

void ShellHeapBandCore::beginFrame(int inputHop, std::span<const Cmplx> mix, const Spectra& channels) {
  m_core.checkFrame(mix, channels);
  const int n = m_core.getBinCount();
  // The range is stored unchecked; a bound outside the spectrum would index past the
  // noiseness or the spectra.
  if (m_fromBin < 0 || m_fromBin > n || m_toBin < 0 || m_toBin > n) {
    throw ploven::common::utils::OutOfRange("processing range outside the spectrum");
  }
  // This must precede the core's beginFrame, which takes phases and powers from the mix copy
  // filled here.
  m_core.normalize(mix, channels);
  m_core.beginFrame(inputHop);
  // The core has just exchanged its power arrays, so the orders swap too: the merge list stays
  // sorted by the powers that are now the previous ones.
  m_prevOrder.swap(m_curOrder);
  m_core.sortByCurrentPower(m_curOrder);
  m_noiseEngine->analyze(m_core.curPower(), m_curOrder);
  m_noiseEngine->keepTonalLobes(m_core.curPower());
}

double ShellHeapBandCore::frequencyFactor() const {
  const double w = m_frequencyWeight;
  // Weight 0 gives 1 and weight 1 gives the ratio; weight 0.5 at ratio 3 gives 2.
  return (1.0 - w) + (w * m_core.getRatio());
}

void ShellHeapBandCore::applyGains(const Spectra& channels, Cmplx& scratch) {
  const double ratio = m_core.getRatio();
  const float excess = maxOf(0.0f, static_cast<float>(ratio - 2.0) / 4.0f);
  // 0.5 up to ratio 2, falling to 0 at ratio 4: the longer the stretch, the less noisy a bin
  // needs to be to get a random phase.
  const float thr = 0.5f - excess;
  const bool mayRandomize = !m_anchorCount.empty() && ratio > 1.0;
  const float* const noiseness = m_noiseEngine->getNoiseness().data();
  const int channelCount = channels.channels();
  // A bin takes its random phasor before its gain; the bins do not mix, so the randomised bins
  // go first, in bin order as the generator's draws must, and then every bin takes its gain.
  if (mayRandomize) {
    const int* const anchors = m_anchorCount.data();
    for (int k = m_fromBin; k < m_toBin; ++k) {
      const float nz = noiseness[k];
      // A frequency step resets the count to 0, so a bin qualifies only after enough time steps in
      // a row.
      if (anchors[k] >= m_minAnchorFrames && nz > thr) {
        const float amt = minOf(static_cast<float>(ratio) - 1.0f, 1.0f);
        // Rescales the noiseness above the threshold to start at 0. At ratio 3 the threshold is
        // 0.25 and amt is 1, so noiseness 0.625 gives t = 0.5, a magnitude of 1.207 and at most
        // half a turn.
        const float t = (nz - thr) / (1.0f - thr);
        // Up to 41.4 % louder and up to a full turn of extra phase.
        const float mag = ((amt * t) * 0.414f) + 1.0f;
        const float u = m_generator->nextFloat();
        const float angle = (((u * 3.1415927f) * 2.0f) * amt) * t;
        // The fields hold magnitude and angle until the conversion turns them into a Cartesian
        // factor. All channels share it, which keeps their phase differences at this bin.
        scratch.re = mag;
        scratch.im = angle;
        scratch.toCartesianApprox();
        for (int c = 0; c < channelCount; ++c) {
          channels[c][static_cast<std::size_t>(k)].mul(scratch);
        }
      }
    }
  }
  const float noiseBoost = m_noiseBoost;
  const float tonalBoost = m_tonalBoost;
  for (int c = 0; c < channelCount; ++c) {
    Cmplx* const bins = channels[c].data();
    for (int k = m_fromBin; k < m_toBin; ++k) {
      const float nz = noiseness[k];
      bins[k].mul((nz * noiseBoost) + ((1.0f - nz) * tonalBoost));
    }
  }
}

void ShellHeapBandCore::endFrame(const Spectra& channels) {
  // Normalising only flips signs, so a second pass restores the original form.
  m_core.normalizeChannels(channels);
  const int n = m_core.getBinCount();
  for (int c = 0; c < channels.channels(); ++c) {
    Cmplx* const bins = channels[c].data();
    for (int k = 0; k < m_fromBin; ++k) {
      bins[k] = Cmplx(0.0f, 0.0f);
    }
    // With the initial range (0, 0) this loop clears the whole spectrum.
    for (int k = m_toBin; k < n; ++k) {
      bins[k] = Cmplx(0.0f, 0.0f);
    }
  }
}

void ShellHeapBandCore::keepWhole(const marlith::structs::BitSet& previous, marlith::structs::BitSet& transients) {
  bool goesOn = false;
  bool ends = false;
  // Stops once both kinds are seen. Previous {3, 4, 5} with current {4, 9} becomes {3, 4, 5, 9};
  // if none or all of the previous bins go on, nothing changes.
  for (int k = previous.nextSetBit(0); k >= 0 && !(goesOn && ends); k = previous.nextSetBit(k + 1)) {
    (transients.test(k) ? goesOn : ends) = true;
  }
  if (goesOn && ends) {
    transients.unite(previous);
  }
}

int ShellHeapBandCore::channelCountOf(const ploven::plugin::IProcessingInfo& info) {
  const int channels = info.getNumberOfChannels();
  if (channels < 0) {
    throw ploven::common::utils::InvalidArgument("negative channel count");
  }
  return channels;
}

void ShellHeapBandCore::checkChannelCount(bool started, const Spectra& channels, int expected) {
  if (!started) {
    throw ploven::common::utils::NullReference("heap engine used before startProcessing");
  }
  if (channels.channels() != expected) {
    throw ploven::common::utils::OutOfRange("channel count differs from the processing info");
  }
}

void ShellHeapBandCore::exchangeWithHeld(const Spectra& channels, std::span<Cmplx> held) const {
  const int n = m_core.getBinCount();
  for (int c = 0; c < channels.channels(); ++c) {
    Cmplx* const bins = channels[c].data();
    // `held` must have room for every channel's block of n values, since its size is not checked
    // here.
    Cmplx* const kept = held.subspan(static_cast<std::size_t>(c) * static_cast<std::size_t>(n)).data();
    for (int k = 0; k < n; ++k) {
      bins[k].swapWith(kept[k]);
    }
  }
}

double ShellHeapBandCore::heldFrameLatency() const {
  // The division drops any fraction: 4096 / 3 gives 1365.
  return static_cast<double>(ploven::common::utils::divide(m_core.getFftSize(), m_core.getOverlap()));
}

double ShellHeapBandCore::nominalInputHop() const { return heldFrameLatency() / m_core.getRatio(); }

std::span<const float> ShellHeapBandCore::getNoiseness() const {
  if (!m_noiseEngine) {
    return {};
  }
  return m_noiseEngine->getNoiseness();
}

}  // namespace vrex::fourier
