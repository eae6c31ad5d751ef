#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/math/LcgRandom.h"
#include "marlith/struct/BitSet.h"
#include "ploven/common/PlanarView.h"
#include "ploven/plugin/IProcessingInfo.h"
#include "vrex/fourier/ShellHeapCore.h"
#include "vrex/fourier/noise/NoiseEngine.h"

namespace vrex::fourier {

// What the band phase engines of the pyramid levels add to the heap core: the current frame's
// bins sorted by power, which feed the noise analysis and become the next frame's merge list;
// a gain per bin between the level's tonal and noise gains by the bin's noiseness, applied
// only on the level's own bins, with every other bin zeroed; and, when randomisation is on,
// random extra phase and magnitude for noisy bins that have been advanced in time for enough
// frames in a row while the stretch lengthens the signal.
class ShellHeapBandCore final {
 public:
  using Cmplx = marlith::math::Cmplx;
  using Spectra = ploven::common::PlanarView<Cmplx>;

  // Stores the configuration; allocates nothing. The boosts are the level's tonal and noise
  // gains, fixed for the engine's life.
  ShellHeapBandCore(double ratio, double frequencyWeight, int fftSize, int overlap, bool randomize,
                    int minAnchorFrames, float tonalBoost, float noiseBoost);
  ShellHeapBandCore(const ShellHeapBandCore&) = delete;
  ShellHeapBandCore& operator=(const ShellHeapBandCore&) = delete;

  // The gains of a level, from the measured tables by quality (3 to 5, else OutOfRange), level
  // and ratio.
  static float tonalBoostFor(int quality, int level, double ratio);
  static float noiseBoostFor(int quality, int level, double ratio);

  ShellHeapCore& core() { return m_core; }
  const ShellHeapCore& core() const { return m_core; }

  // The half-open range of bins that the level outputs, stored as given; (0, 0) until set.
  void setProcessingRange(int fromBin, int toBin) {
    m_fromBin = fromBin;
    m_toBin = toBin;
  }
  // The heap core's start, both orders the identity, the noise analysis at the info's sample
  // rate and, with randomisation, the anchor counts and the generator seeded 0.
  void startProcessing(const ploven::plugin::IProcessingInfo& info);

  // The frame's start: checks the frame and the range (NullReference before startProcessing,
  // OutOfRange for short spectra or a range bound outside [0, binCount], before anything
  // changes), normalises the spectra, reads phases and powers, exchanges the orders, sorts the
  // current one by power and runs the noise analysis on it.
  void beginFrame(int inputHop, std::span<const Cmplx> mix, const Spectra& channels);
  // (1 − w) + w × ratio, the frequency-step factor.
  double frequencyFactor() const;
  // Bins of the previous frame, strongest first: the merge list.
  std::span<const int> prevOrder() const { return m_prevOrder; }

  // Anchor counts, kept only with randomisation: consecutive frames in which a bin was placed
  // by a time step.
  void countTimeStep(int bin) {
    if (!m_anchorCount.empty()) {
      ++m_anchorCount[static_cast<std::size_t>(bin)];
    }
  }
  void resetAnchor(int bin) {
    if (!m_anchorCount.empty()) {
      m_anchorCount[static_cast<std::size_t>(bin)] = 0;
    }
  }

  // Merge actions of the band engines: the plain phase steps plus the anchor counts; the
  // core's setRotations follows the merge.
  struct PhaseSteps {
    ShellHeapBandCore& band;
    double factor;
    void listPick(int) {}
    void timeStep(int m) {
      band.m_core.calculateOutputPhases(m);
      band.countTimeStep(m);
    }
    void heapPop(int) {}
    void frequencyStep(int m, int nb) {
      band.m_core.frequencyStep(m, nb, factor);
      band.resetAnchor(nb);
    }
  };

  // On the level's bins of the normalised, rotated channels: randomisation of noisy bins
  // (only with randomisation on and a ratio above 1), then the noiseness-weighted gain.
  // `scratch` holds each random phasor in turn.
  void applyGains(const Spectra& channels, Cmplx& scratch);
  // The frame's end: the channels back from the normalised form, and every bin outside the
  // level's range set to (0, 0).
  void endFrame(const Spectra& channels);

  // A transient ends whole: where some of the previous frame's transient bins go on in `transients`
  // and others end, all of them go on.
  static void keepWhole(const marlith::structs::BitSet& previous, marlith::structs::BitSet& transients);
  // The transient engines keep state per channel, sized by the channel count that the info
  // announces (InvalidArgument when negative); each frame must bring exactly that many
  // channels: NullReference before the engine was started, else OutOfRange.
  static int channelCountOf(const ploven::plugin::IProcessingInfo& info);
  static void checkChannelCount(bool started, const Spectra& channels, int expected);

  // The transient engines hold back one processed frame (channels × binCount values, channel
  // after channel): the held values and the channels' first binCount bins change places.
  void exchangeWithHeld(const Spectra& channels, std::span<Cmplx> held) const;
  // One output hop in samples, fftSize / overlap in integers: the delay of a held frame.
  // ArithmeticError for an overlap of 0.
  double heldFrameLatency() const;
  // The input hop that one output hop stands for, output hop / ratio, as the analysis takes it.
  double nominalInputHop() const;

  // NaN-propagating float max and min.
  static float maxOf(float a, float b) { return a != a ? a : (b != b ? b : (a >= b ? a : b)); }
  static float minOf(float a, float b) { return a != a ? a : (b != b ? b : (a <= b ? a : b)); }

  double getFrequencyWeight() const { return m_frequencyWeight; }
  float getTonalBoost() const { return m_tonalBoost; }
  float getNoiseBoost() const { return m_noiseBoost; }
  int getFromBin() const { return m_fromBin; }
  int getToBin() const { return m_toBin; }
  bool isRandomize() const { return m_randomize; }
  int getMinAnchorFrames() const { return m_minAnchorFrames; }
  // Empty unless randomisation is on.
  std::span<const int> getAnchorCount() const { return m_anchorCount; }
  // The noiseness of the current frame; empty before startProcessing.
  std::span<const float> getNoiseness() const;

 private:
  ShellHeapCore m_core;
  double m_frequencyWeight;
  bool m_randomize;
  int m_minAnchorFrames;
  float m_tonalBoost;
  float m_noiseBoost;
  int m_fromBin = 0;
  int m_toBin = 0;
  // Exchanged every frame; each sort starts from the permutation sorted two frames earlier.
  std::vector<int> m_prevOrder;
  std::vector<int> m_curOrder;
  std::unique_ptr<noise::NoiseEngine> m_noiseEngine;
  std::vector<int> m_anchorCount;
  // Seeded once per start; drawn once per randomised bin, in frame and bin order.
  std::optional<marlith::math::LcgRandom> m_generator;
};

}  // namespace vrex::fourier
