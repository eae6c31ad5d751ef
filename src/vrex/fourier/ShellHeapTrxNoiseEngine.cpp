#include "vrex/fourier/ShellHeapTrxNoiseEngine.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>

#include "ploven/common/utils/FloatToInt.h"

namespace vrex::fourier {

namespace {

using marlith::math::Cmplx;

// Bins with a power at or below this are never divided by their power, so silence cannot produce
// an infinite or NaN gain.
constexpr float kSmallestNormal = std::numeric_limits<float>::min();

// A released bin gives back at most this factor of magnitude.
constexpr float kMaxRelease = 2.5f;

// From this ratio on a transient lasts until its onset reaches the frame centre. Below it the
// released frame's lone stretch of output is short, and (measured on drums and pulses) the
// detector's own end lands the bands closer together; from ratio 1.5 on that end left a snare's
// low band up to 3.9 ms early and its high bands up to 13 ms late, once the frames after the
// release carry the onset as it came in (see followReleases). The two rules hold together: at
// ratio 1.5 either alone moved some hits further.
constexpr double kSettleFrom = 1.5;

// Below this ratio a transient goes on in all of its bins while the detector still flags some
// of them (see keepTransientWhole).
constexpr double kWholeBelow = 0.5;
// So it does above ratio 0.5 and below this one (see keepsTransientWhole).
constexpr double kWholeAlsoBelow = 1.0;

// Above this ratio a band that grew fourfold over a transient's start joins it while it is
// tracked (see joinGrownBands); measured at ratios 3 and 4, where the gate looks one frame back.
constexpr double kJoinAbove = 2.0;

// Below ratio 0.5 a band that the onset gate keeps shut joins a transient found in the same frame
// once its power has grown more than this factor over the gate's reference (see
// joinAccompanyingBands).
constexpr double kAccompanyGrowth = 2.0;

// A bin continued by a time step whose power fell below this share of the previous frame's holds
// the fading tail of what came before (see joinAccompanyingBands); a steady partial changes its
// power by far less from one hop to the next.
constexpr float kFadedShare = 0.5f;

// A held frame whose own onset lies more than this share of the FFT size after the one tracked
// for it is moved by the tracked one (see onsetForRelease).
constexpr int kTrackedOnsetSlack = 32;
// From this ratio on, the frames after a release that still hold the onset near their centre
// are released too (see followReleases).
constexpr double kFollowFrom = 1.5;
// A frame after a release is released too while its onset, stretched, lies within this share of
// the analysis window from its centre.
constexpr double kFollowReach = 0.25;

float power(const Cmplx& c) { return c.re * c.re + c.im * c.im; }

}  // namespace

float ShellHeapTrxNoiseEngine::sqrtApprox(float q) {
  const double x = static_cast<double>(q);
  const uint64_t bits = std::isnan(x) ? uint64_t{0x7ff8000000000000} : std::bit_cast<uint64_t>(x);
  const int64_t hi = static_cast<int32_t>(static_cast<uint32_t>(bits >> 32));
  // Halving the exponent of x: a first guess within -2.8 % and +4.0 % of √x.
  const double y0 = std::bit_cast<double>(static_cast<uint64_t>(hi + 0x3fef1280) << 31);
  // Averages the guess with x / y0. For q = 1 the guess is 0.98549, and (1.01472 + 0.98549) / 2
  // gives about 1.00011. For q = 0 the guess is tiny but positive, so nothing divides by zero and
  // the result narrows to 0.
  const double y = (x / y0 + y0) * 0.5;
  return static_cast<float>(y);
}

ShellHeapTrxNoiseEngine::ShellHeapTrxNoiseEngine(double ratio, double frequencyWeight, int fftSize, int overlap,
                                                 bool randomize, int minAnchorFrames, int level, int quality,
                                                 double sensitivity)
    : m_band(ratio, frequencyWeight, fftSize, overlap, randomize, minAnchorFrames,
             ShellHeapBandCore::tonalBoostFor(quality, level, ratio),
             ShellHeapBandCore::noiseBoostFor(quality, level, ratio)),
      m_sensitivity(sensitivity),
      m_windowLength(windowLengthOf(fftSize, quality)) {}

int ShellHeapTrxNoiseEngine::windowLengthOf(int fftSize, int quality) {
  // The level windows of quality 5 are shrunk to half the frame.
  return quality >= 5 ? fftSize / 2 : fftSize;
}

void ShellHeapTrxNoiseEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  const int channels = ShellHeapBandCore::channelCountOf(info);
  m_band.startProcessing(info);
  const int n = m_band.core().getBinCount();
  const auto bins = static_cast<std::size_t>(n);
  m_gradientOrder.assign(2 * bins, 0);
  m_timeSteps.assign(bins, 0);
  m_frequencySteps.assign(2 * bins, 0);
  m_timeStepCount = 0;
  m_frequencyStepCount = 0;
  m_prevIn.assign(bins, Cmplx());
  // Enough past frames to reach the lag at the shortest input hop this ratio gives.
  const ShellHeapCore& core = m_band.core();
  m_onsetLag = core.getFftSize() / 16;
  m_onsetQuietRun = std::max(1, core.getFftSize() / 128);
  if (core.getRatio() < kWholeBelow) {
    // Below ratio 0.5 the move is three quarters of the onset's offset and more, so an onset
    // read late inside a burst lands its bands early: a hi-hat's walk back stopped at a dip of
    // 16 samples, 320 samples after its start.
    m_onsetQuietRun = std::max(1, core.getFftSize() / 32);
  }
  const int shortestHop =
      std::max(1, ploven::common::utils::toInt(static_cast<double>(core.getFftSize() / core.getOverlap()) /
                                               core.getRatio()) - 1);
  m_pastFrames = m_onsetLag / shortestHop + 2;
  m_pastPower.assign(static_cast<std::size_t>(m_pastFrames) * bins, 0.0f);
  m_pastHop.assign(static_cast<std::size_t>(m_pastFrames), 0);
  m_pastNewest = 0;
  m_pastCount = 0;
  m_transientEngine =
      std::make_unique<edge::SimpleTransientEngine>(n, info.getSampleRate(), 1.0 - 0.2 * m_sensitivity);
  m_shift = std::make_unique<edge::TransientShift>(m_band.core().getFftSize(), m_band.core().getRatio(),
                                                   std::max(1, m_windowLength));
  m_releaseMove.assign(bins, Cmplx(1.0f, 0.0f));
  m_tracked = false;
  m_trackedOnset = 0.0;
  m_heldTracked = false;
  m_heldTrackedOnset = 0.0;
  m_candidates = marlith::structs::BitSet(n);
  m_bandBaseline.assign(static_cast<std::size_t>(m_transientEngine->getPreProcessor().getBandCount()), 0.0);
  m_referencePowers.assign(m_bandBaseline.size(), 0.0);
  m_fadingSteps.assign(m_bandBaseline.size(), 0);
  m_warmUp.assign(bins, 2 * m_band.core().getOverlap());
  m_transients = marlith::structs::BitSet(n);
  m_settled = marlith::structs::BitSet(n);
  m_prevTransient = marlith::structs::BitSet(n);
  m_transientEnded = marlith::structs::BitSet(n);
  m_followed = marlith::structs::BitSet(n);
  m_followOnset = 0.0;
  m_frameLag.emplace(m_band.nominalInputHop());
  m_channels = channels;
  const std::size_t size = static_cast<std::size_t>(channels) * bins;
  m_lastPower.assign(size, 0.0f);
  m_withheldEnergy.assign(size, 0.0f);
  m_heldFrame.assign(size, Cmplx());
  m_inputCopy.assign(size, Cmplx());
}

void ShellHeapTrxNoiseEngine::computeGradient(marlith::structs::BitSet& candidates) {
  ShellHeapCore& core = m_band.core();
  ShellHeapCore::MergeRecord record{m_gradientOrder, m_timeSteps, m_frequencySteps};
  core.recordMerge(m_band.prevOrder(), record);
  m_timeStepCount = record.timeStepCount;
  m_frequencyStepCount = record.frequencyStepCount;
  // Each bin is placed once, so these follow the merge rather than interleave with it.
  for (int i = 0; i < m_timeStepCount; ++i) {
    m_band.countTimeStep(m_timeSteps[static_cast<std::size_t>(i)]);
  }
  // A bin placed by a frequency step is a transient candidate unless it has no power in the
  // mix: zero-power bins tie with each other, so the heap reaches them all by frequency steps,
  // and digital silence would be a transient in every frame.
  const std::span<const float> power = core.curPower();
  for (int i = 0; i < m_frequencyStepCount; ++i) {
    const int nb = m_frequencySteps[2 * static_cast<std::size_t>(i) + 1];
    if (power[static_cast<std::size_t>(nb)] != 0.0f) {
      candidates.set(nb);
    }
    m_band.resetAnchor(nb);
  }
}

void ShellHeapTrxNoiseEngine::applyGradient(double factor) {
  ShellHeapCore& core = m_band.core();
  // Replaying the gradient order gives every bin the step the merge decided, from the same
  // neighbour; the steps recorded beside it are that replay. Time steps read no other bin's
  // output phase, so they all go first; each frequency step follows the step that placed its
  // source, as in merge order. The merge has left every bin placed.
  core.calculateOutputPhases(std::span<const int>(m_timeSteps.data(), static_cast<std::size_t>(m_timeStepCount)));
  const int* const steps = m_frequencySteps.data();
  for (int i = 0; i < m_frequencyStepCount; ++i) {
    core.frequencyStep(steps[2 * i], steps[2 * i + 1], factor);
  }
  core.setRotations();
}

void ShellHeapTrxNoiseEngine::releaseEndedTransients() {
  ShellHeapCore& core = m_band.core();
  const auto n = static_cast<std::size_t>(core.getBinCount());
  const int first = m_transientEnded.nextSetBit(0);
  if (first < 0) {
    return;
  }
  // The held frame reproduces its input as it came in, so the transient would land at its offset
  // from that frame's centre; moved by (ratio - 1) times the onset's offset, plus ratio times the
  // frame's lag, it lands at its stretched time. The onset is read over every bin that was
  // transient in that frame, not only those whose transient ends now: a narrow set of low bins
  // blurs it, and the move multiplies the error by ratio - 1.
  releaseAsTheyCameIn(m_transientEnded, m_shift->shiftFor(onsetForRelease(), m_frameLag->held()));
  // With the energy that their transient withheld given back.
  std::span<float> curPower = core.curPower();
  for (int c = 0; c < m_channels; ++c) {
    const std::size_t row = static_cast<std::size_t>(c) * n;
    for (int k = first; k >= 0; k = m_transientEnded.nextSetBit(k + 1)) {
      const std::size_t i = row + static_cast<std::size_t>(k);
      m_warmUp[static_cast<std::size_t>(k)] = 0;
      Cmplx& held = m_heldFrame[i];
      const float p = power(held);
      if (p > kSmallestNormal) {
        const float s = ShellHeapBandCore::minOf(kMaxRelease, sqrtApprox((p + m_withheldEnergy[i]) / p));
        held.mul(s);
        // Only what the next frame's merge compares as the previous power; by s, not s².
        if (c == 0) {
          curPower[static_cast<std::size_t>(k)] = curPower[static_cast<std::size_t>(k)] * s;
        }
      }
      m_withheldEnergy[i] = 0.0f;
    }
  }
}

void ShellHeapTrxNoiseEngine::releaseAsTheyCameIn(const marlith::structs::BitSet& bins, double shift) {
  ShellHeapCore& core = m_band.core();
  const auto n = static_cast<std::size_t>(core.getBinCount());
  const int first = bins.nextSetBit(0);
  for (int k = first; k >= 0; k = bins.nextSetBit(k + 1)) {
    m_releaseMove[static_cast<std::size_t>(k)] = m_shift->phasor(k, shift);
  }
  // No move leaves the bins' bits as they are: a turn by (1, 0) can change the sign of a zero.
  const bool moves = shift != 0.0;
  for (int c = 0; c < m_channels; ++c) {
    const std::size_t row = static_cast<std::size_t>(c) * n;
    for (int k = first; k >= 0; k = bins.nextSetBit(k + 1)) {
      Cmplx& held = m_heldFrame[row + static_cast<std::size_t>(k)];
      held = m_inputCopy[row + static_cast<std::size_t>(k)];
      if (moves) {
        held.mul(m_releaseMove[static_cast<std::size_t>(k)]);
      }
    }
  }
  // The released frame is the input as it came in, moved, so the bins' phases continue from it.
  std::span<Cmplx> prevOut = core.prevOut();
  for (int k = first; k >= 0; k = bins.nextSetBit(k + 1)) {
    Cmplx& out = prevOut[static_cast<std::size_t>(k)];
    out = m_prevIn[static_cast<std::size_t>(k)];
    if (moves) {
      out.mul(m_releaseMove[static_cast<std::size_t>(k)]);
    }
    m_band.resetAnchor(k);
  }
}

bool ShellHeapTrxNoiseEngine::followsRelease(double offset) const {
  const ShellHeapCore& core = m_band.core();
  return m_shift->reachesStretchedTime(offset, m_frameLag->held()) &&
         core.getRatio() * std::fabs(offset) < kFollowReach * static_cast<double>(m_windowLength);
}

void ShellHeapTrxNoiseEngine::followReleases(int inputHop) {
  ShellHeapCore& core = m_band.core();
  if (core.getRatio() < kFollowFrom) {
    return;
  }
  if (m_transientEnded.nextSetBit(0) >= 0) {
    // A release starts the run: the next frame sees the onset one input hop earlier.
    m_followed = m_transientEnded;
    m_followOnset = heldOnset() - static_cast<double>(inputHop);
    return;
  }
  m_followed.assignDifference(m_followed, m_transients);
  if (m_followed.nextSetBit(0) < 0) {
    return;
  }
  if (!followsRelease(m_followOnset)) {
    m_followed.clearAll();
    return;
  }
  // The held frame as it came in, moved so that the onset lands at its stretched time, as the
  // release before it: through the plain steps its noise burst spread over the whole window,
  // ahead of the onset.
  releaseAsTheyCameIn(m_followed, m_shift->shiftFor(m_followOnset, m_frameLag->held()));
  m_followOnset -= static_cast<double>(inputHop);
}

std::span<const float> ShellHeapTrxNoiseEngine::onsetReference(int inputHop) {
  ShellHeapCore& core = m_band.core();
  if (m_pastCount == 0) {
    return core.prevPower();
  }
  const auto n = static_cast<std::size_t>(core.getBinCount());
  int back = 0;
  for (long long reach = inputHop; reach < m_onsetLag && back + 1 < m_pastCount; ++back) {
    reach += m_pastHop[static_cast<std::size_t>((m_pastNewest - back + m_pastFrames) % m_pastFrames)];
  }
  const auto slot = static_cast<std::size_t>((m_pastNewest - back + m_pastFrames) % m_pastFrames);
  return std::span<const float>(m_pastPower.data() + slot * n, n);
}

void ShellHeapTrxNoiseEngine::keepPower(int inputHop) {
  ShellHeapCore& core = m_band.core();
  const auto n = static_cast<std::size_t>(core.getBinCount());
  m_pastNewest = (m_pastNewest + 1) % m_pastFrames;
  m_pastCount = std::min(m_pastCount + 1, m_pastFrames);
  m_pastHop[static_cast<std::size_t>(m_pastNewest)] = inputHop;
  const std::span<const float> power = core.curPower();
  const auto slot = static_cast<std::ptrdiff_t>(static_cast<std::size_t>(m_pastNewest) * n);
  std::copy_n(power.begin(), n, m_pastPower.begin() + slot);
}

double ShellHeapTrxNoiseEngine::heldOnset() {
  if (!m_heldOnsetKnown) {
    m_heldOnset = m_shift->onsetOffset(m_prevIn, m_prevTransient, m_onsetQuietRun);
    m_heldOnsetKnown = true;
  }
  return m_heldOnset;
}

double ShellHeapTrxNoiseEngine::onsetForRelease() {
  const double onset = heldOnset();
  if (m_heldTracked &&
      onset - m_heldTrackedOnset > static_cast<double>(m_band.core().getFftSize() / kTrackedOnsetSlack)) {
    return m_heldTrackedOnset;
  }
  return onset;
}

void ShellHeapTrxNoiseEngine::keepBandBaseline(std::span<const float> reference) {
  m_transientEngine->getPreProcessor().bandPowers(reference, m_bandBaseline);
}

bool ShellHeapTrxNoiseEngine::joinsGrownBands(int inputHop) const {
  return m_band.core().getRatio() > kJoinAbove && m_tracked && inputHop >= m_onsetLag;
}

void ShellHeapTrxNoiseEngine::joinGrownBands(marlith::structs::BitSet& flagged) {
  m_transientEngine->getPreProcessor().joinGrownBands(flagged, m_candidates, m_band.core().curPower(), m_bandBaseline,
                                                      edge::TransientPreProcessor::kOnsetGrowth);
}

bool ShellHeapTrxNoiseEngine::joinsAccompanyingBands() const { return m_band.core().getRatio() < kWholeBelow; }

void ShellHeapTrxNoiseEngine::joinAccompanyingBands(marlith::structs::BitSet& flagged,
                                                    std::span<const float> reference) {
  const edge::TransientPreProcessor& bands = m_transientEngine->getPreProcessor();
  if (bands.getFlaggedBands().nextSetBit(0) < 0) {
    return;
  }
  bands.bandPowers(reference, m_referencePowers);
  const std::span<const float> power = m_band.core().curPower();
  bands.joinGrownBands(flagged, m_candidates, power, m_referencePowers, kAccompanyGrowth);
  // A band grown past the gate's factor may leave a fading tail's bins out of the band rule.
  for (int b = 0; b < bands.getBandCount(); ++b) {
    m_fadingSteps[static_cast<std::size_t>(b)] = fadingTimeSteps(b);
  }
  bands.joinGrownBands(flagged, m_candidates, power, m_referencePowers, edge::TransientPreProcessor::kOnsetGrowth,
                       m_fadingSteps);
}

bool ShellHeapTrxNoiseEngine::keepsTransientWhole() const {
  const double ratio = m_band.core().getRatio();
  return ratio < kWholeBelow || (ratio > kWholeBelow && ratio < kWholeAlsoBelow);
}

int ShellHeapTrxNoiseEngine::fadingTimeSteps(int band) {
  const edge::TransientPreProcessor& bands = m_transientEngine->getPreProcessor();
  ShellHeapCore& core = m_band.core();
  const std::span<const float> power = core.curPower();
  const std::span<const float> prevPower = core.prevPower();
  int faded = 0;
  for (int k = bands.getBandStart(band); k < bands.getBandEnd(band); ++k) {
    const auto i = static_cast<std::size_t>(k);
    if (!m_candidates.test(k) && power[i] < kFadedShare * prevPower[i]) {
      ++faded;
    }
  }
  return faded;
}

void ShellHeapTrxNoiseEngine::keepTransientWhole() { ShellHeapBandCore::keepWhole(m_prevTransient, m_transients); }

void ShellHeapTrxNoiseEngine::settleTransients(const marlith::structs::BitSet& flagged, int inputHop) {
  const bool tracked = m_tracked;
  m_tracked = false;
  m_heldTracked = tracked;
  m_heldTrackedOnset = m_trackedOnset;
  m_settled.intersect(flagged);
  m_transients.assignDifference(flagged, m_settled);
  if (keepsTransientWhole()) {
    keepTransientWhole();
    return;
  }
  if (m_band.core().getRatio() < kSettleFrom) {
    return;
  }
  // The bins of the transient under way: those flagged now and those that were transient before.
  m_transients.unite(m_prevTransient);
  const int first = m_transients.nextSetBit(0);
  if (first < 0) {
    return;
  }
  // The onset moves one input hop towards the start of each frame. Read anew in a later frame,
  // where the burst's dips can stop the walk back inside it, it can come out later than the
  // earlier frames put it (a hi-hat's by 140 samples), and the transient went on past its onset.
  double onset = m_shift->onsetOffset(m_band.core().normalizedMix(), m_transients, m_onsetQuietRun);
  if (tracked) {
    onset = std::min(onset, m_trackedOnset - static_cast<double>(inputHop));
  }
  m_trackedOnset = onset;
  m_tracked = true;
  // A transient that the detector has just found starts even so: it is released in a frame
  // after this one.
  if (onset <= 0.0) {
    m_tracked = false;
    for (int k = first; k >= 0; k = m_transients.nextSetBit(k + 1)) {
      if (m_prevTransient.test(k)) {
        if (flagged.test(k)) {
          m_settled.set(k);
        }
        m_transients.clear(k);
      }
    }
  }
}

bool ShellHeapTrxNoiseEngine::carriesReleasedOnset(int inputHop) {
  if (!(m_band.core().getRatio() < kWholeBelow)) {
    return false;
  }
  const int first = m_transientEnded.nextSetBit(0);
  if (first < 0) {
    return false;
  }
  // A release within the warm-up is the stream's start, which every bin's first frame reaches by
  // frequency steps, not an onset; steady content from the start keeps its phases.
  for (int k = first; k >= 0; k = m_transientEnded.nextSetBit(k + 1)) {
    if (m_warmUp[static_cast<std::size_t>(k)] != 0) {
      return false;
    }
  }
  // The released frame's onset, one input hop on: where this frame holds it.
  const double onset = heldOnset() - static_cast<double>(inputHop);
  return onset < 0.0 && onset > -0.5 * static_cast<double>(m_windowLength);
}

void ShellHeapTrxNoiseEngine::carryReleasedOnset(int inputHop) {
  // The release has restarted these bins' anchors in this frame already.
  const double shift = m_shift->shiftFor(heldOnset() - static_cast<double>(inputHop), m_frameLag->current());
  std::span<Cmplx> rotation = m_band.core().rotation();
  for (int k = m_transientEnded.nextSetBit(0); k >= 0; k = m_transientEnded.nextSetBit(k + 1)) {
    rotation[static_cast<std::size_t>(k)] = m_shift->phasor(k, shift);
  }
}

void ShellHeapTrxNoiseEngine::limitOnsets(const ploven::common::PlanarView<Cmplx>& channels,
                                          const marlith::structs::BitSet& transients) {
  const int n = m_band.core().getBinCount();
  for (int c = 0; c < m_channels; ++c) {
    Cmplx* const bins = channels[c].data();
    const std::size_t row = static_cast<std::size_t>(c) * static_cast<std::size_t>(n);
    float* const lastPower = m_lastPower.data() + row;
    float* const withheld = m_withheldEnergy.data() + row;
    for (int k = 0; k < n; ++k) {
      // Most 64-bin words of the set hold no transient: their bins only keep their power.
      if ((k & 63) == 0 && transients.wordAt(k) == 0u) {
        const int last = std::min(n, k + 64) - 1;
        for (; k < last; ++k) {
          lastPower[k] = power(bins[k]);
        }
        lastPower[k] = power(bins[k]);
        continue;
      }
      float p = power(bins[k]);
      if (transients.test(k) && m_warmUp[static_cast<std::size_t>(k)] == 0) {
        const float lp = lastPower[k];
        if (p > lp) {
          if (p > kSmallestNormal) {
            bins[k].mul(sqrtApprox(lp / p));
            withheld[k] = (p - lp) + withheld[k];
          }
          p = lp;
        }
      }
      lastPower[k] = p;
    }
  }
}

void ShellHeapTrxNoiseEngine::process(int inputHop, std::span<const Cmplx> mix,
                                      const ploven::common::PlanarView<Cmplx>& channels) {
  ShellHeapBandCore::checkChannelCount(m_transientEngine != nullptr, channels, m_channels);
  ShellHeapCore& core = m_band.core();
  const int n = core.getBinCount();
  m_band.beginFrame(inputHop, mix, channels);
  m_frameLag->advance(inputHop);
  const double factor = m_band.frequencyFactor();

  edge::SimpleTransientEngine& detector = *m_transientEngine;
  detector.newFrame();
  computeGradient(detector.getCandidates());
  // Only bands whose mix power grew start a transient (see the detector).
  m_heldOnsetKnown = false;
  const bool joins = joinsGrownBands(inputHop);
  const bool accompanies = joinsAccompanyingBands();
  if (joins || accompanies) {
    // Same size, so the copy reuses the words it has.
    m_candidates = detector.getCandidates();
  }
  const std::span<const float> reference = onsetReference(inputHop);
  marlith::structs::BitSet& flagged = detector.detect(core.curPower(), reference, inputHop);
  if (joins) {
    joinGrownBands(flagged);
  }
  if (accompanies) {
    joinAccompanyingBands(flagged, reference);
  }
  const bool wasTracked = m_tracked;
  settleTransients(flagged, inputHop);
  if (m_tracked && !wasTracked && m_band.core().getRatio() > kJoinAbove) {
    keepBandBaseline(reference);
  }
  const marlith::structs::BitSet& transients = m_transients;

  m_transientEnded.assignDifference(m_prevTransient, transients);
  for (int k = 0; k < n; ++k) {
    int& warmUp = m_warmUp[static_cast<std::size_t>(k)];
    if (warmUp >= 1) {
      --warmUp;
    }
  }
  const bool carry = carriesReleasedOnset(inputHop);
  releaseEndedTransients();
  followReleases(inputHop);
  keepPower(inputHop);
  applyGradient(factor);
  if (carry) {
    carryReleasedOnset(inputHop);
  }

  for (int c = 0; c < m_channels; ++c) {
    const Cmplx* const bins = channels[c].data();
    std::copy_n(bins, n, m_inputCopy.begin() + static_cast<std::ptrdiff_t>(c) * n);
  }
  limitOnsets(channels, transients);

  core.applyPhasePropagation(channels);
  const std::span<const Cmplx> normalizedMix = core.normalizedMix();
  std::copy_n(normalizedMix.begin(), n, m_prevIn.begin());
  m_band.applyGains(channels, m_scratchPhasor);

  core.copyPhases();
  // Same size, so the copy reuses the words it has.
  m_prevTransient = transients;
  m_band.exchangeWithHeld(channels, m_heldFrame);
  m_band.endFrame(channels);
}

}  // namespace vrex::fourier
