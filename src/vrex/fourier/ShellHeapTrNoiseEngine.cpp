#include "vrex/fourier/ShellHeapTrNoiseEngine.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>

namespace vrex::fourier {

namespace {

using marlith::math::Cmplx;

constexpr float kSmallestNormal = std::numeric_limits<float>::min();

// Confirmed transient bins are raised by this factor in the frame that carries them.
constexpr float kTransientBoost = 1.414f;

// Above this ratio a transient lasts until its onset is past the frame centre and out of reach of
// its stretched time. Up to it the moves that the detector's own end leaves stay short.
constexpr double kSettleAbove = 2.0;

// A transient flagged in one frame alone is carried by the next frame too while its onset lies
// more than this share of a frame after that frame's start; nearer the start the next frame
// holds little of the attack and reads its onset at the window's edge.
constexpr double kLoneReach = 0.0625;

// Below this ratio the input hop is at most half the frame, and the frame after a transient frame
// still holds the onset before its centre (see carryOnset).
constexpr double kCarryBelow = 0.5;

// Below this ratio the input hop is longer than the output hop, a quarter frame, and the frame after
// the one that first read an onset sees it that much nearer the leading edge of its window (see
// earlierOnset).
constexpr double kEarlierOnsetBelow = 1.0;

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
  m_frameLag.emplace(m_band.nominalInputHop());
  m_channels = channels;
  const auto size = static_cast<std::size_t>(channels) * static_cast<std::size_t>(n);
  m_heldFrame.assign(size, Cmplx());
  m_heldMagnitude.assign(size, 0.0f);
  m_heldRotation.assign(static_cast<std::size_t>(n), Cmplx(1.0f, 0.0f));
  // A run of quiet samples this long bridges the dips of a snare's or hi-hat's noise, which
  // otherwise end the walk back inside the burst and put its onset late, so that it went out early.
  // A burst's envelope peaks at several times its mean, so a fifth of the peak lies above most of
  // the burst: at a 128th of the frame, runs below it still occurred inside bursts.
  m_onsetQuietRun = std::max(1, m_band.core().getFftSize() / 32);
  m_transients = marlith::structs::BitSet(n);
  m_prevTransient = marlith::structs::BitSet(n);
  m_prevMix.assign(static_cast<std::size_t>(n), Cmplx());
  m_onset = 0.0;
  m_frames = 0;
  m_loneOnset = 0.0;
  m_candidates = marlith::structs::BitSet(n);
  m_bandBaseline.assign(static_cast<std::size_t>(m_transientEngine->getPreProcessor().getBandCount()), 0.0);
}

const marlith::structs::BitSet* ShellHeapTrNoiseEngine::getTransients() const {
  return m_transientEngine ? &m_transients : nullptr;
}

bool ShellHeapTrNoiseEngine::takeLoneFlags(const marlith::structs::BitSet& lone, int inputHop) {
  ShellHeapCore& core = m_band.core();
  const std::span<const Cmplx> mix = core.normalizedMix();
  bool carried = false;
  if (lone.nextSetBit(0) >= 0) {
    const double heldOnset = m_shift->onsetOffset(m_prevMix, lone, m_onsetQuietRun);
    // The onset's offset in this frame, against this frame's start.
    const double start = -0.5 * static_cast<double>(core.getFftSize());
    if (heldOnset - static_cast<double>(inputHop) > start + kLoneReach * static_cast<double>(core.getFftSize())) {
      carried = true;
      m_loneOnset = heldOnset;
    } else if (m_shift->reachesStretchedTime(heldOnset, m_frameLag->held())) {
      releaseLoneHeld(lone, m_shift->shiftFor(heldOnset, m_frameLag->held()));
    }
  }
  std::copy(mix.begin(), mix.end(), m_prevMix.begin());
  return carried;
}

void ShellHeapTrNoiseEngine::releaseLoneHeld(const marlith::structs::BitSet& lone, double shift) {
  ShellHeapCore& core = m_band.core();
  releaseHeldTransient(lone, shift);
  std::span<Cmplx> prevOut = core.prevOut();
  for (int k = lone.nextSetBit(0); k >= 0; k = lone.nextSetBit(k + 1)) {
    if (const std::optional<Cmplx> turn = heldTurn(k, shift)) {
      prevOut[static_cast<std::size_t>(k)].mul(*turn);
    }
  }
  // This frame's phases continue from the held frame as it now goes out: the merge's steps again.
  ShellHeapBandCore::PhaseSteps steps{m_band, m_band.frequencyFactor()};
  core.merge(m_band.prevOrder(), steps);
  core.setRotations();
}

std::optional<marlith::math::Cmplx> ShellHeapTrNoiseEngine::heldTurn(int bin, double shift) const {
  // The held bin's own rotation undone (divided by its square magnitude, as the fast phasor is
  // not exactly of unit length) and the move to the stretched time made instead.
  const Cmplx& r = m_heldRotation[static_cast<std::size_t>(bin)];
  const float square = r.re * r.re + r.im * r.im;
  if (!(square > kSmallestNormal)) {
    return std::nullopt;
  }
  Cmplx turn(r.re / square, -r.im / square);
  turn.mul(m_shift->phasor(bin, shift));
  return turn;
}

std::optional<double> ShellHeapTrNoiseEngine::settleTransients(const marlith::structs::BitSet& confirmed,
                                                               const marlith::structs::BitSet* lone) {
  auto start = [this, &confirmed, lone] {
    m_transients = confirmed;
    if (lone != nullptr) {
      m_transients.unite(*lone);
    }
  };
  start();
  if (!(m_band.core().getRatio() > kSettleAbove) || m_prevTransient.nextSetBit(0) < 0) {
    keepTransientWhole();
    return std::nullopt;
  }
  m_transients.unite(m_prevTransient);
  const double offset = m_shift->onsetOffset(m_band.core().normalizedMix(), m_transients, m_onsetQuietRun);
  // At or before the centre the transient under way ends once this frame could no longer land its
  // onset at the stretched time; bins confirmed again stay. The frames just after the onset's
  // centre carry the attack as it came in, in line with the frame before them; left to the plain
  // steps they filled it in out of phase, and a drum's low band came out weak and late.
  if (offset <= 0.0 && !m_shift->reachesStretchedTime(offset, m_frameLag->current())) {
    start();
    return std::nullopt;
  }
  return offset;
}

void ShellHeapTrNoiseEngine::keepTransientWhole() {
  const double ratio = m_band.core().getRatio();
  if (ratio > 1.0 && ratio <= kSettleAbove) {
    ShellHeapBandCore::keepWhole(m_prevTransient, m_transients);
  }
}

bool ShellHeapTrNoiseEngine::joinsGrownBands() const {
  return m_band.core().getRatio() > kSettleAbove && m_prevTransient.nextSetBit(0) >= 0;
}

void ShellHeapTrNoiseEngine::joinGrownBands(marlith::structs::BitSet& confirmed) {
  m_transientEngine->getPreProcessor().joinGrownBands(confirmed, m_candidates, m_band.core().curPower(),
                                                      m_bandBaseline, edge::TransientPreProcessor::kOnsetGrowth);
}

void ShellHeapTrNoiseEngine::keepBandBaseline() {
  m_transientEngine->getPreProcessor().bandPowers(m_band.core().prevPower(), m_bandBaseline);
}

void ShellHeapTrNoiseEngine::process(int inputHop, std::span<const Cmplx> mix,
                                     const ploven::common::PlanarView<Cmplx>& channels) {
  ShellHeapBandCore::checkChannelCount(m_transientEngine != nullptr, channels, m_channels);
  ShellHeapCore& core = m_band.core();
  const int n = core.getBinCount();
  m_band.beginFrame(inputHop, mix, channels);
  m_frameLag->advance(inputHop);

  edge::TransientEngine& detector = *m_transientEngine;
  detector.newFrame();
  CandidateSteps steps{{m_band, m_band.frequencyFactor()}, detector.getCandidates(), core.curPower()};
  core.merge(m_band.prevOrder(), steps);
  core.setRotations();
  // Only bands whose mix power grew start a transient, so a steady tone's skirt, which the merge
  // reaches by frequency steps in every frame, is no transient.
  const bool joins = joinsGrownBands();
  if (joins) {
    // Same size, so the copy reuses the words it has.
    m_candidates = detector.getCandidates();
  }
  marlith::structs::BitSet& confirmed = detector.detect(core.curPower(), core.prevPower(), inputHop);
  // Only while the detector still confirms the transient: a band that joined would otherwise keep
  // it under way for good (a clean chord from silence passes the band rule in most frames).
  if (joins && confirmed.nextSetBit(0) >= 0) {
    joinGrownBands(confirmed);
  }
  const bool loneCarried = takeLoneFlags(detector.getLoneFlags(), inputHop);
  const bool loneAlone = carriesLoneAlone(loneCarried, confirmed);
  if (loneAlone) {
    alignHeldOnset();
  }
  const bool wasUnderWay = m_prevTransient.nextSetBit(0) >= 0;
  const std::optional<double> settledOffset =
      settleTransients(confirmed, loneCarried ? &detector.getLoneFlags() : nullptr);
  if (!wasUnderWay && core.getRatio() > kSettleAbove && m_transients.nextSetBit(0) >= 0) {
    keepBandBaseline();
  }
  const marlith::structs::BitSet& transients = m_transients;

  // A confirmed bin restarts from its analysis phase, moved so that the transient lands at its
  // stretched time rather than at its offset from the frame centre; with the mix × rotation kept
  // as its previous output, its next time step continues from where the transient now is.
  std::span<Cmplx> rotation = core.rotation();
  const int first = transients.nextSetBit(0);
  // The held frame, one input hop earlier, saw the onset at offset + inputHop. When it can move
  // the onset to its stretched time too, its transient bins are released as they came in, moved
  // there: both frames then carry the transient to one place, as the frames of an unstretched
  // signal do, and none of it is lost between them (when the onset sits between the two frames'
  // centres, the held frame holds about half of it).
  bool releaseHeld = false;
  double heldShift = 0.0;
  double offset = 0.0;
  if (first >= 0) {
    if (settledOffset) {
      offset = *settledOffset;
    } else {
      const double read = loneAlone ? m_loneOnset - static_cast<double>(inputHop)
                                    : m_shift->onsetOffset(core.normalizedMix(), transients, m_onsetQuietRun);
      offset = earlierOnset(read, loneCarried, inputHop);
    }
    const double heldOffset = offset + static_cast<double>(inputHop);
    heldShift = m_shift->shiftFor(heldOffset, m_frameLag->held());
    releaseHeld = m_shift->reachesStretchedTime(heldOffset, m_frameLag->held());
    const double shift = transientMove(offset, loneAlone && releaseHeld);
    for (int k = first; k >= 0; k = transients.nextSetBit(k + 1)) {
      rotation[static_cast<std::size_t>(k)] = m_shift->phasor(k, shift);
    }
  }
  if (releaseHeld) {
    releaseHeldTransient(transients, heldShift);
  }
  carryOnset(inputHop);
  if (first >= 0) {
    m_onset = offset;
  }

  // Otherwise the held frame, whose propagated phases spread the transient ahead of its onset,
  // goes out in this call limited: it may not be louder than the frame output before it; the
  // transient frame itself is raised to make up for it.
  for (int c = 0; c < m_channels; ++c) {
    Cmplx* const bins = channels[c].data();
    const std::size_t row = static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
    Cmplx* const held = m_heldFrame.data() + row;
    float* const heldMagnitude = m_heldMagnitude.data() + row;
    for (int k = 0; k < n; ++k) {
      float mag = magnitudeEstimate(held[k]);
      if (transients.test(k) && !releaseHeld) {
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

  std::copy(rotation.begin(), rotation.end(), m_heldRotation.begin());
  m_frames = std::min(m_frames + 1, kWarmUpFrames);
  // Same size, so the copy reuses the words it has.
  m_prevTransient = transients;
  core.applyPhasePropagation(channels);
  Cmplx unused;
  m_band.applyGains(channels, unused);
  core.copyPhases();
  m_band.exchangeWithHeld(channels, m_heldFrame);
  m_band.endFrame(channels);
}

bool ShellHeapTrNoiseEngine::carriesLoneAlone(bool loneCarried, const marlith::structs::BitSet& confirmed) const {
  return loneCarried && m_band.core().getRatio() < kCarryBelow && confirmed.nextSetBit(0) < 0;
}

double ShellHeapTrNoiseEngine::transientMove(double offset, bool meetsHeldRelease) const {
  // The carry needs the onset more than kLoneReach of a frame after this frame's start, so a move
  // later stays under (1 − ratio) × (1/2 − kLoneReach) of a frame, a third at most.
  return meetsHeldRelease ? m_shift->stretchedMove(offset, m_frameLag->current())
                          : m_shift->shiftFor(offset, m_frameLag->current());
}

double ShellHeapTrNoiseEngine::earlierOnset(double read, bool loneCarried, int inputHop) const {
  const ShellHeapCore& core = m_band.core();
  if (!(core.getRatio() < kEarlierOnsetBelow)) {
    return read;
  }
  double earlier = read;
  if (loneCarried) {
    earlier = std::min(earlier, m_loneOnset - static_cast<double>(inputHop));
  }
  const double goneOn = m_onset - static_cast<double>(inputHop);
  // Lone flags carried on from a frame with a transient of its own are of that hit, read later: its
  // read holds even just before this frame's start, while this frame can still move it to its
  // stretched time.
  const bool inFrame = goneOn > -0.5 * static_cast<double>(core.getFftSize());
  if (m_prevTransient.nextSetBit(0) >= 0 &&
      (inFrame || (loneCarried && m_shift->reachesStretchedTime(goneOn, m_frameLag->current())))) {
    earlier = std::min(earlier, goneOn);
  }
  // Within a quiet run the two reads are of one onset; the walk's end wanders that much.
  return read - earlier > static_cast<double>(m_onsetQuietRun) ? earlier : read;
}

void ShellHeapTrNoiseEngine::alignHeldOnset() {
  const ShellHeapCore& core = m_band.core();
  if (!(core.getRatio() < kCarryBelow) || m_frames < kWarmUpFrames || m_prevTransient.nextSetBit(0) < 0 ||
      !(m_loneOnset < m_onset) || !m_shift->reachesStretchedTime(m_loneOnset, m_frameLag->held())) {
    return;
  }
  releaseHeldTransient(m_prevTransient, m_shift->shiftFor(m_loneOnset, m_frameLag->held()));
  m_onset = m_loneOnset;
}

void ShellHeapTrNoiseEngine::carryOnset(int inputHop) {
  ShellHeapCore& core = m_band.core();
  // The stream's first frames reach every bin by frequency steps and are confirmed as its start,
  // not as an onset: steady content from the start keeps its phases.
  if (!(core.getRatio() < kCarryBelow) || m_frames < kWarmUpFrames || m_prevTransient.nextSetBit(0) < 0) {
    return;
  }
  const double onset = m_onset - static_cast<double>(inputHop);
  const double half = 0.5 * static_cast<double>(core.getFftSize());
  // Where a clamp would cut the move short, the copy would land early of the transient frame's and
  // partly cancel it (a click came out 0.6 dB weaker): the plain steps stay.
  if (!(onset < 0.0 && onset > -half) || !m_shift->reachesStretchedTime(onset, m_frameLag->current())) {
    return;
  }
  const double shift = m_shift->shiftFor(onset, m_frameLag->current());
  std::span<Cmplx> rotation = core.rotation();
  for (int k = m_prevTransient.nextSetBit(0); k >= 0; k = m_prevTransient.nextSetBit(k + 1)) {
    if (!m_transients.test(k)) {
      rotation[static_cast<std::size_t>(k)] = m_shift->phasor(k, shift);
    }
  }
}

void ShellHeapTrNoiseEngine::releaseHeldTransient(const marlith::structs::BitSet& transients, double shift) {
  const int n = m_band.core().getBinCount();
  for (int k = transients.nextSetBit(0); k >= 0; k = transients.nextSetBit(k + 1)) {
    const std::optional<Cmplx> turn = heldTurn(k, shift);
    if (!turn) {
      continue;
    }
    for (int c = 0; c < m_channels; ++c) {
      m_heldFrame[static_cast<std::size_t>(c) * static_cast<std::size_t>(n) + static_cast<std::size_t>(k)].mul(*turn);
    }
  }
}

}  // namespace vrex::fourier
