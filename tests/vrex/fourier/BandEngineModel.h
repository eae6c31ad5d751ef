#pragma once

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <limits>
#include <numeric>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "marlith/math/Cmplx.h"
#include "marlith/math/ShellSort.h"
#include "vrex/fourier/edge/SimpleTransientEngine.h"
#include "vrex/fourier/edge/TransientEngine.h"
#include "vrex/fourier/edge/TransientShift.h"
#include "vrex/fourier/BandTestSupport.h"
#include "vrex/fourier/noise/NoiseEngine.h"

// A straightforward model of the three band phase engines, written from the description of
// their frame steps rather than from the engines: spectra are normalised into copies, the
// merge records its placements and the phases are computed from that record, and the heap,
// the generator and the square root are small separate implementations. Borrowed are only
// the parts that have their own tests: the fast arctangent and polar conversion of Cmplx, the
// Shell sort, the noise analysis and the transient detectors.
namespace band_model {

using marlith::math::Cmplx;

enum class Kind { kNoise, kTransient3, kTransient45 };

struct Config {
  Kind kind;
  double ratio;
  double weight;
  int fftSize;
  int overlap;
  bool randomize;
  int minAnchorFrames;
  float tonalBoost;
  float noiseBoost;
  int fromBin;
  int toBin;
  int channels;
  double sampleRate;
  double sensitivity;
  // The analysis window's length within the frame (quality 5 shrinks it to half); 0 for the
  // whole frame.
  int windowLength = 0;
};

// What the model saw, so that a test can make sure its data reached every branch.
struct Counts {
  int randomDraws = 0;
  int transientBins = 0;
  int limitedBins = 0;
  // Quality 3: held bins released at their stretched time instead of limited.
  int releasedHeldBins = 0;
  int releasedWithEnergy = 0;
  int cappedReleases = 0;
  // Quality 3: bins flagged in one frame alone, carried by the next frame, or released in the
  // held frame.
  int carriedLoneBins = 0;
  int releasedLoneBins = 0;
  // Quality 3 below ratio 0.5: frames after a transient frame that reproduced their input, moved,
  // because they held its onset before their centre.
  int carriedOnsets3 = 0;
  // Quality 3 below ratio 0.5: frames carrying lone flags alone, with their held frame released,
  // whose move went past the clamps to land with the held frame's copy.
  int loneMovesPastClamps = 0;
  // Quality 3 below ratio 1: frames whose onset, read anew, lay more than a quiet run later than
  // the held frame's read of it one hop on, and that took the earlier read: of the lone flags that
  // they carried, or of the last frame's transient.
  int earlierLoneOnsets3 = 0;
  int earlierOnsetsGoneOn3 = 0;
  // Of those, frames carrying lone flags that took the last frame's read from just before their
  // start.
  int earlierOnsetsBeforeStart3 = 0;
  // Quality 3 below ratio 0.5: frames carrying lone flags alone whose earlier onset moved the held
  // frame's transient bins.
  int alignedHeldOnsets = 0;
  // Quality 3 above ratio 2: frames in which the transient under way went on with its onset at or
  // before the centre, still within reach.
  int followedPastCentre = 0;
  // Quality 4/5 below ratio 0.5 and between ratios 0.5 and 1, and quality 3 above ratio 1 up to
  // 2: frames where a transient went on whole because some of its bins were still flagged.
  int keptWhole = 0;
  // From ratio 1.5: frames whose onset, read anew, came out later than one hop on from the last.
  int trackedOnsets = 0;
  // From ratio 1.5: released frames moved by the onset tracked for them, their own read far later;
  // and bands that joined the transient under way once grown over its start (quality 3 too, above
  // ratio 2).
  int trackedReleaseMoves = 0;
  int joinedBands = 0;
  // Quality 4/5 below ratio 0.5: bands that joined a transient of their frame once grown twofold.
  int accompanyingBands = 0;
  // Quality 4/5 below ratio 0.5: bands that the gate opened and that joined a transient of their
  // frame once their candidates passed the band rule over their bins less a fading tail's.
  int fadingTailBands = 0;
  // Quality 4/5 below ratio 0.5: frames after a release that reproduced their input, moved,
  // because they held the released onset before their centre.
  int carriedOnsets = 0;
  // The same frames after a release within the warm-up, which keep the plain steps.
  int warmUpReleases = 0;
  // From ratio 1.5: bins of the frames after a release that went out as they came in, moved.
  int followedReleases = 0;
};

class Model {
 public:
  explicit Model(const Config& c)
      : m_c(c),
        m_n(c.fftSize / 2 + 1),
        m_noise(m_n, static_cast<double>(c.sampleRate)),
        m_detector3(m_n, c.sampleRate, 1.0 - 0.2 * c.sensitivity),
        m_detector45(m_n, c.sampleRate, 1.0 - 0.2 * c.sensitivity),
        m_shift(c.fftSize, c.ratio, c.windowLength > 0 ? c.windowLength : c.fftSize) {
    const auto n = static_cast<std::size_t>(m_n);
    const auto cells = static_cast<std::size_t>(c.channels) * n;
    // The random start values of the engines never reach the output: the first frame reads
    // the previous phase and output of bin 0 only, which stay 0.
    m_prevPhase.assign(n, 0.0f);
    m_prevOut.assign(n, Cmplx());
    m_prevPower.assign(n, 0.0f);
    m_curPower.assign(n, 0.0f);
    m_prevOrder.resize(n);
    m_curOrder.resize(n);
    std::iota(m_prevOrder.begin(), m_prevOrder.end(), 0);
    std::iota(m_curOrder.begin(), m_curOrder.end(), 0);
    m_anchor.assign(n, 0);
    m_prevIn.assign(n, Cmplx());
    m_warmUp.assign(n, 2 * c.overlap);
    m_prevTransient.assign(n, false);
    m_settled.assign(n, false);
    m_followed.assign(n, false);
    m_held.assign(cells, Cmplx());
    m_heldMag.assign(cells, 0.0f);
    m_heldRot.assign(n, Cmplx(1.0f, 0.0f));
    m_lastPower.assign(cells, 0.0f);
    m_withheld.assign(cells, 0.0f);
    m_inputCopy.assign(cells, Cmplx());
    m_seed = (0 ^ 0x5DEECE66DULL) & ((1ULL << 48) - 1);
  }

  const Counts& counts() const { return m_counts; }

  void process(int hop, const std::vector<Cmplx>& mix, std::vector<std::vector<Cmplx>>& chans) {
    const int n = m_n;
    const double pi = 3.141592653589793;
    const double twoPi = 6.283185307179586;
    const float smallest = 1.1754943508222875e-38f;
    const bool transient3 = m_c.kind == Kind::kTransient3;
    const bool transient45 = m_c.kind == Kind::kTransient45;
    const bool randomizing = m_c.randomize && !transient3;
    // How far this frame's and the last frame's input centres lie after the input times their
    // output centres stand for: the hops' rounding, carried as the analysis carries it.
    m_heldLag = m_lag;
    m_lag = static_cast<double>(hop) - static_cast<double>(m_c.fftSize / m_c.overlap) / m_c.ratio + m_lag;

    std::vector<Cmplx> x(static_cast<std::size_t>(n));
    std::vector<std::vector<Cmplx>> y(chans.size(), std::vector<Cmplx>(static_cast<std::size_t>(n)));
    for (int k = 0; k < n; ++k) {
      x[k] = norm(mix[k], k);
      for (std::size_t c = 0; c < chans.size(); ++c) {
        y[c][k] = norm(chans[c][k], k);
      }
    }
    std::vector<float> phase(static_cast<std::size_t>(n));
    m_prevPower = m_curPower;
    for (int k = 0; k < n; ++k) {
      phase[k] = x[k].phiApprox();
      m_curPower[k] = x[k].re * x[k].re + x[k].im * x[k].im;
    }
    std::swap(m_prevOrder, m_curOrder);
    marlith::math::ShellSort::sort(m_curOrder, m_curPower, n);
    m_noise.analyze(m_curPower, m_curOrder);
    m_noise.keepTonalLobes(m_curPower);
    const std::vector<float> nz(m_noise.getNoiseness().begin(), m_noise.getNoiseness().end());
    const double w = m_c.weight;
    const double factor = (1.0 - w) + (w * m_c.ratio);

    // The merge, recorded: which bin is placed, by which step, from which neighbour.
    struct Placement {
      int bin;
      int from;  // -1 for a time step
    };
    std::vector<Placement> placements;
    std::vector<bool> placed(static_cast<std::size_t>(n), false);
    std::vector<bool> candidate(static_cast<std::size_t>(n), false);
    m_heap.clear();
    std::size_t next = 0;
    while (!(m_heap.empty() && next >= static_cast<std::size_t>(n))) {
      const float fromHeap = m_heap.empty() ? -INFINITY : m_curPower[m_heap[0]];
      const float fromList = next < static_cast<std::size_t>(n) ? m_prevPower[m_prevOrder[next]] : -INFINITY;
      if (fromList > fromHeap) {
        const int m = m_prevOrder[next++];
        if (!placed[m]) {
          placements.push_back({m, -1});
          placed[m] = true;
          heapAdd(m);
        }
      } else {
        const int m = heapPoll();
        for (int nb : {m - 1, m + 1}) {
          if (nb >= 0 && nb < n && !placed[nb]) {
            placements.push_back({nb, m});
            // The transient engines do not count bins without power in the mix.
            candidate[nb] = m_curPower[nb] != 0.0f;
            placed[nb] = true;
            heapAdd(nb);
          }
        }
      }
    }
    if (randomizing) {
      for (const Placement& p : placements) {
        m_anchor[p.bin] = p.from < 0 ? m_anchor[p.bin] + 1 : 0;
      }
    }

    std::vector<bool> transient(static_cast<std::size_t>(n), false);
    marlith::structs::BitSet reportedBins(n);
    // Quality 3: the onset of lone flags that this frame carries, as the held frame read it, one
    // hop on.
    bool loneCarried = false;
    // Quality 3 below ratio 0.5: lone flags carried with none of this frame's bins reported; the
    // transient is the held frame's alone, and so is its onset.
    bool loneAlone = false;
    double loneOnset = 0.0;
    const std::vector<float>* reference45 = nullptr;
    if (transient3 || transient45) {
      marlith::structs::BitSet* reported = nullptr;
      if (transient3) {
        m_detector3.newFrame();
        mark(m_detector3.getCandidates(), candidate);
        reported = &m_detector3.detect(m_curPower, m_prevPower, hop);
        // Above ratio 2, while a transient is under way (the gate looks back one frame), the same
        // join, against the bands' power before the frame in which the transient began.
        // Only while the detector still reports some bins.
        const bool underWay = std::find(m_prevTransient.begin(), m_prevTransient.end(), true) != m_prevTransient.end();
        if (m_c.ratio > 2.0 && underWay && reported->nextSetBit(0) >= 0) {
          joinGrownBands(m_detector3.getPreProcessor(), candidate, *reported);
        }
      } else {
        m_detector45.newFrame();
        mark(m_detector45.getCandidates(), candidate);
        // The onset gate compares with the latest past frame at least fftSize / 16 of input back.
        const std::vector<float>* reference = &m_prevPower;
        long long reach = hop;
        for (auto past = m_pastPowers.rbegin(); past != m_pastPowers.rend(); ++past) {
          reference = &past->power;
          if (reach >= m_c.fftSize / 16) {
            break;
          }
          reach += past->hop;
        }
        reported = &m_detector45.detect(m_curPower, *reference, hop);
        reference45 = reference;
        // Above ratio 2, while a transient is under way and the gate looks back one frame only, a
        // band that it kept shut joins once its candidates pass the band rule and its power has
        // grown more than fourfold over the gate's reference in the frame the transient began.
        if (m_c.ratio > 2.0 && m_tracked && hop >= m_c.fftSize / 16) {
          joinGrownBands(m_detector45.getPreProcessor(), candidate, *reported);
        }
        if (m_c.ratio < 0.5) {
          joinAccompanyingBands(candidate, *reference, *reported);
        }
      }
      for (int k = 0; k < n; ++k) {
        transient[k] = reported->test(k);
      }
      if (transient3) {
        // Bins flagged in the previous frame alone: their onset, read in the held frame, joins
        // this frame's transient while it lies more than a sixteenth of a frame after this frame's
        // start; otherwise the held frame alone is released, moved to the stretched time when no
        // clamp applies, and this frame's phases then follow from it.
        const marlith::structs::BitSet& lone = m_detector3.getLoneFlags();
        if (lone.nextSetBit(0) >= 0) {
          const double size = static_cast<double>(m_c.fftSize);
          const double heldOnset = m_shift.onsetOffset(m_prevIn, lone, quietRun());
          const double heldMove = stretchedMove(heldOnset, m_heldLag);
          if (heldOnset - static_cast<double>(hop) > -0.4375 * size) {
            for (int k = 0; k < n; ++k) {
              transient[k] = transient[k] || lone.test(k);
            }
            m_counts.carriedLoneBins += lone.count(0, n);
            loneCarried = true;
            loneOnset = heldOnset - static_cast<double>(hop);
            loneAlone = m_c.ratio < 0.5 && reported->nextSetBit(0) < 0;
            if (loneAlone) {
              // Past the warm-up, where the held frame had transient bins and the lone bins put
              // the hit's onset earlier, that onset holds: the held frame's transient bins are
              // released at its stretched time where they can reach it.
              const bool heldHadTransient =
                  std::find(m_prevTransient.begin(), m_prevTransient.end(), true) != m_prevTransient.end();
              if (m_frames >= 3 && heldHadTransient && heldOnset < m_onset3 && withinClamps(heldOnset, m_heldLag)) {
                for (int k = 0; k < n; ++k) {
                  const Cmplx r = m_heldRot[static_cast<std::size_t>(k)];
                  const float square = r.re * r.re + r.im * r.im;
                  if (!m_prevTransient[k] || !(square > smallest)) {
                    continue;
                  }
                  const Cmplx turn = times(Cmplx(r.re / square, -r.im / square), m_shift.phasor(k, heldMove));
                  for (int c = 0; c < m_c.channels; ++c) {
                    m_held[cell(c, k)] = times(m_held[cell(c, k)], turn);
                  }
                }
                m_onset3 = heldOnset;
                m_counts.alignedHeldOnsets += 1;
              }
            }
          } else if (withinClamps(heldOnset, m_heldLag)) {
            for (int k = lone.nextSetBit(0); k >= 0; k = lone.nextSetBit(k + 1)) {
              const Cmplx r = m_heldRot[static_cast<std::size_t>(k)];
              const float square = r.re * r.re + r.im * r.im;
              if (!(square > smallest)) {
                continue;
              }
              const Cmplx turn = times(Cmplx(r.re / square, -r.im / square), m_shift.phasor(k, heldMove));
              for (int c = 0; c < m_c.channels; ++c) {
                m_held[cell(c, k)] = times(m_held[cell(c, k)], turn);
              }
              m_prevOut[k] = times(m_prevOut[k], turn);
              m_counts.releasedLoneBins += 1;
            }
          }
        }
      }
      // Above ratio 1 and up to 2, while some bins of the transient under way are still
      // confirmed, all of them go on.
      if (transient3 && m_c.ratio > 1.0 && m_c.ratio <= 2.0) {
        keepWhole(transient);
      }
      if (transient3 && m_c.ratio > 2.0) {
        // Above ratio 2 the transient under way (transient before) goes on while its onset in
        // this frame, read with the confirmed bins, is after the centre, or before it and still
        // within reach of the stretched time (neither clamp of the move applies).
        marlith::structs::BitSet under(n);
        for (int k = 0; k < n; ++k) {
          under.set(k, transient[k] || m_prevTransient[k]);
        }
        const double onset = under.nextSetBit(0) >= 0 ? m_shift.onsetOffset(x, under, quietRun()) : 0.0;
        const bool reachable = withinClamps(onset, m_lag);
        if (under.nextSetBit(0) >= 0 && (onset > 0.0 || reachable)) {
          m_counts.followedPastCentre += onset > 0.0 ? 0 : 1;
          for (int k = 0; k < n; ++k) {
            transient[k] = transient[k] || m_prevTransient[k];
          }
        }
        // A transient that begins here keeps its bands' power before it.
        const bool underWay = std::find(m_prevTransient.begin(), m_prevTransient.end(), true) != m_prevTransient.end();
        if (!underWay && std::find(transient.begin(), transient.end(), true) != transient.end()) {
          keepBandBaseline(m_detector3.getPreProcessor(), m_prevPower);
        }
      }
      if (transient45) {
        // Bins whose transient ended here stay out while the detector keeps flagging them; from
        // ratio 1.5, the transient under way (flagged now or transient before) lasts until its
        // onset in this frame is at or before the centre.
        for (int k = 0; k < n; ++k) {
          m_settled[k] = m_settled[k] && transient[k];
          const bool flagged = transient[k];
          transient[k] = flagged && !m_settled[k];
          if (m_c.ratio >= 1.5) {
            transient[k] = transient[k] || m_prevTransient[k];
          }
        }
        // Below ratio 0.5, and above it up to ratio 1, while some bins of the transient under way
        // are still flagged, all of them go on.
        if (m_c.ratio < 0.5 || (m_c.ratio > 0.5 && m_c.ratio < 1.0)) {
          keepWhole(transient);
        }
        marlith::structs::BitSet under(n);
        for (int k = 0; k < n; ++k) {
          under.set(k, transient[k]);
        }
        // From ratio 1.5 the onset is no later than one hop on from the last frame's, while the
        // transient is under way.
        const bool tracked = m_tracked;
        m_tracked = false;
        m_heldTracked = tracked;
        m_heldTrackedOnset = m_trackedOnset;
        bool ends = false;
        if (m_c.ratio >= 1.5 && under.nextSetBit(0) >= 0) {
          double onset = m_shift.onsetOffset(x, under, quietRun());
          if (tracked) {
            m_counts.trackedOnsets += m_trackedOnset - static_cast<double>(hop) < onset ? 1 : 0;
            onset = std::min(onset, m_trackedOnset - static_cast<double>(hop));
          }
          m_trackedOnset = onset;
          m_tracked = onset > 0.0;
          ends = onset <= 0.0;
          // A transient that begins here keeps its bands' power before it.
          if (m_tracked && !tracked) {
            keepBandBaseline(m_detector45.getPreProcessor(), *reference45);
          }
        }
        if (ends) {
          // Only the transient under way ends; one found in this frame starts.
          for (int k = 0; k < n; ++k) {
            if (transient[k] && m_prevTransient[k]) {
              m_settled[k] = m_settled[k] || reported->test(k);
              transient[k] = false;
            }
          }
        }
      }
      for (int k = 0; k < n; ++k) {
        reportedBins.set(k, transient[k]);
        m_counts.transientBins += transient[k] ? 1 : 0;
      }
    }

    std::vector<bool> ended(static_cast<std::size_t>(n), false);
    double heldOnset = 0.0;
    bool anyEnded = false;
    bool warmedUp = true;
    if (transient45) {
      for (int k = 0; k < n; ++k) {
        ended[k] = m_prevTransient[k] && !transient[k];
        if (m_warmUp[k] >= 1) {
          m_warmUp[k] -= 1;
        }
      }
      // Past the warm-up, before this release ends it.
      for (int k = 0; k < n; ++k) {
        warmedUp = warmedUp && !(ended[k] && m_warmUp[k] != 0);
      }
      // The released frame's transient moves to its stretched time: its onset read from the
      // previous frame's mix over all of that frame's transient bins.
      marlith::structs::BitSet endedBins(n);
      marlith::structs::BitSet heldBins(n);
      for (int k = 0; k < n; ++k) {
        endedBins.set(k, ended[k]);
        heldBins.set(k, m_prevTransient[k]);
      }
      // From ratio 1.5 the onset tracked for the held frame moves it where the frame's own lies more
      // than fftSize / 32 later.
      anyEnded = endedBins.nextSetBit(0) >= 0;
      heldOnset = anyEnded ? m_shift.onsetOffset(m_prevIn, heldBins, quietRun()) : 0.0;
      double releaseOnset = heldOnset;
      if (anyEnded && m_heldTracked && heldOnset - m_heldTrackedOnset > static_cast<double>(m_c.fftSize / 32)) {
        releaseOnset = m_heldTrackedOnset;
        m_counts.trackedReleaseMoves += 1;
      }
      const double move = anyEnded ? m_shift.shiftFor(releaseOnset, m_heldLag) : 0.0;
      for (int c = 0; c < m_c.channels; ++c) {
        for (int k = 0; k < n; ++k) {
          if (!ended[k]) {
            continue;
          }
          const std::size_t i = cell(c, k);
          m_warmUp[k] = 0;
          m_held[i] = m_inputCopy[i];
          if (move != 0.0) {
            m_held[i] = times(m_held[i], m_shift.phasor(k, move));
          }
          const float p = m_held[i].re * m_held[i].re + m_held[i].im * m_held[i].im;
          if (p > smallest) {
            float s = approxSqrt((p + m_withheld[i]) / p);
            if (s > 2.5f) {
              s = 2.5f;
              m_counts.cappedReleases += 1;
            }
            m_counts.releasedWithEnergy += m_withheld[i] > 0.0f ? 1 : 0;
            m_held[i].re = m_held[i].re * s;
            m_held[i].im = m_held[i].im * s;
            if (c == 0) {
              m_curPower[k] = m_curPower[k] * s;
            }
          }
          m_withheld[i] = 0.0f;
        }
      }
      for (int k = 0; k < n; ++k) {
        if (ended[k]) {
          m_prevOut[k] = move != 0.0 ? times(m_prevIn[k], m_shift.phasor(k, move)) : m_prevIn[k];
          m_anchor[k] = 0;
        }
      }
      // From ratio 1.5 the frames after a release go out as they came in too, moved so that their
      // onset (the release's, one hop earlier in each) lands at ratio × (offset + the held frame's
      // lag), while that offset stretched lies within a quarter of the window of the centre and
      // neither clamp of the move applies.
      if (m_c.ratio >= 1.5) {
        if (anyEnded) {
          m_followed = ended;
          m_followOnset = heldOnset - static_cast<double>(hop);
        } else {
          bool any = false;
          for (int k = 0; k < n; ++k) {
            m_followed[k] = m_followed[k] && !transient[k];
            any = any || m_followed[k];
          }
          const double window = static_cast<double>(m_c.windowLength > 0 ? m_c.windowLength : m_c.fftSize);
          const double u = m_followOnset;
          const double followMove = stretchedMove(u, m_heldLag);
          const bool follows = withinClamps(u, m_heldLag) && m_c.ratio * std::fabs(u) < 0.25 * window;
          if (any && follows) {
            for (int k = 0; k < n; ++k) {
              if (!m_followed[k]) {
                continue;
              }
              const Cmplx turn = m_shift.phasor(k, followMove);
              for (int c = 0; c < m_c.channels; ++c) {
                m_held[cell(c, k)] = times(m_inputCopy[cell(c, k)], turn);
              }
              m_prevOut[k] = times(m_prevIn[k], turn);
              m_anchor[k] = 0;
              m_counts.followedReleases += 1;
            }
            m_followOnset = u - static_cast<double>(hop);
          } else if (any) {
            std::fill(m_followed.begin(), m_followed.end(), false);
          }
        }
      }
      // The power as the next frame's merge sees it, for the onset gate; enough of them to span
      // fftSize / 16 at hops of 1.
      m_pastPowers.push_back({m_curPower, hop});
      if (m_pastPowers.size() > static_cast<std::size_t>(m_c.fftSize / 16 + 1)) {
        m_pastPowers.pop_front();
      }
    }

    // Phases in the order the merge placed the bins.
    std::vector<double> out(static_cast<std::size_t>(n), 0.0);
    const double ha = static_cast<double>(hop);
    const double hs = static_cast<double>(m_c.fftSize) / static_cast<double>(m_c.overlap);
    auto wrap = [&](double v) { return v > pi ? v - twoPi : (v < -pi ? v + twoPi : v); };
    for (const Placement& p : placements) {
      const int m = p.bin;
      if (p.from < 0) {
        float dphi = phase[m] - m_prevPhase[m];
        if (static_cast<double>(dphi) > pi || static_cast<double>(dphi) < -pi) {
          dphi = static_cast<float>(wrap(static_cast<double>(dphi)));
        }
        const double omega = (static_cast<double>(m) * twoPi) / static_cast<double>(m_c.fftSize);
        const double dev = wrap(std::fmod(static_cast<double>(dphi) - omega * ha, twoPi));
        out[m] = static_cast<double>(m_prevOut[m].phiApprox()) + (dev / ha + omega) * hs;
      } else {
        const double d = wrap(static_cast<double>(phase[m]) - static_cast<double>(phase[p.from]));
        out[m] = d * factor + out[p.from];
      }
    }
    // Confirmed quality-3 bins restart from their analysis phase, moved so that the transient's
    // onset lands at its stretched time.
    double move3 = 0.0;
    // The held frame saw the onset one hop later in its own frame; it is released, moved to the
    // stretched time, when neither clamp of the move applies to that offset.
    bool releaseHeld = false;
    double heldMove = 0.0;
    // A lone transient carried alone whose held frame is released takes the stretched move even
    // past the clamps, so that both copies land at one time.
    const double lastOnset3 = m_onset3;
    if (transient3 && reportedBins.nextSetBit(0) >= 0) {
      double offset = loneAlone ? loneOnset : m_shift.onsetOffset(x, reportedBins, quietRun());
      // Below ratio 1, where the held frame read the onset already (the lone flags carried here,
      // or the last frame's transient, one hop on and still inside this frame), a read more than a
      // quiet run later gives way to that one.
      if (m_c.ratio < 1.0) {
        double earlier = offset;
        if (loneCarried) {
          earlier = std::min(earlier, loneOnset);
        }
        const bool wasTransient =
            std::find(m_prevTransient.begin(), m_prevTransient.end(), true) != m_prevTransient.end();
        const double goneOn = lastOnset3 - static_cast<double>(hop);
        // Carried lone flags are of the last frame's hit: its read holds just before this frame's
        // start too, while no clamp applies to its move here.
        const bool inFrame = goneOn > -0.5 * static_cast<double>(m_c.fftSize);
        if (wasTransient && (inFrame || (loneCarried && withinClamps(goneOn, m_lag)))) {
          earlier = std::min(earlier, goneOn);
        }
        if (offset - earlier > static_cast<double>(quietRun())) {
          offset = earlier;
          m_counts.earlierLoneOnsets3 += loneCarried && earlier == loneOnset ? 1 : 0;
          m_counts.earlierOnsetsGoneOn3 += loneCarried && earlier == loneOnset ? 0 : 1;
          m_counts.earlierOnsetsBeforeStart3 += !inFrame && earlier == goneOn ? 1 : 0;
        }
      }
      const double heldOffset = offset + static_cast<double>(hop);
      releaseHeld = withinClamps(heldOffset, m_heldLag);
      heldMove = stretchedMove(heldOffset, m_heldLag);
      const bool pastClamps = loneAlone && releaseHeld && !withinClamps(offset, m_lag);
      m_counts.loneMovesPastClamps += pastClamps ? 1 : 0;
      move3 = loneAlone && releaseHeld ? stretchedMove(offset, m_lag) : m_shift.shiftFor(offset, m_lag);
      m_onset3 = offset;
    }
    std::vector<Cmplx> rot(static_cast<std::size_t>(n));
    for (int k = 0; k < n; ++k) {
      rot[k] = Cmplx(1.0f, static_cast<float>(out[k] - static_cast<double>(phase[k])));
      rot[k].toCartesianApprox();
      if (transient3 && transient[k]) {
        rot[k] = m_shift.phasor(k, move3);
      }
    }
    // Quality 3 below ratio 0.5: the frame after a transient frame, from the stream's fourth frame
    // on, when it holds that frame's onset (one hop on) before its centre and inside its window, and
    // no clamp applies to the move, gives the transient bins it does not carry on their input moved
    // to the onset's stretched time.
    if (transient3 && m_c.ratio < 0.5 && m_frames >= 3) {
      marlith::structs::BitSet before(n);
      for (int k = 0; k < n; ++k) {
        before.set(k, m_prevTransient[k]);
      }
      if (before.nextSetBit(0) >= 0) {
        // The last frame's onset as it took it.
        const double onset = lastOnset3 - static_cast<double>(hop);
        if (onset < 0.0 && onset > -0.5 * static_cast<double>(m_c.fftSize) && withinClamps(onset, m_lag)) {
          const double shift = m_shift.shiftFor(onset, m_lag);
          for (int k = 0; k < n; ++k) {
            if (m_prevTransient[k] && !transient[k]) {
              rot[k] = m_shift.phasor(k, shift);
            }
          }
          m_counts.carriedOnsets3 += 1;
        }
      }
    }
    // Below ratio 0.5 the frame after a release past the warm-up, when it holds the released
    // onset (one hop on) before its centre and inside its window, gives the ended bins their
    // input moved to the onset's stretched time.
    if (transient45 && m_c.ratio < 0.5 && anyEnded && warmedUp) {
      const double onset = heldOnset - static_cast<double>(hop);
      const double window = static_cast<double>(m_c.windowLength > 0 ? m_c.windowLength : m_c.fftSize);
      if (onset < 0.0 && onset > -0.5 * window) {
        const double shift = m_shift.shiftFor(onset, m_lag);
        for (int k = 0; k < n; ++k) {
          if (ended[k]) {
            rot[k] = m_shift.phasor(k, shift);
          }
        }
        m_counts.carriedOnsets += 1;
      }
    } else if (transient45 && m_c.ratio < 0.5 && anyEnded) {
      m_counts.warmUpReleases += 1;
    }

    if (transient3) {
      for (int c = 0; c < m_c.channels; ++c) {
        for (int k = 0; k < n; ++k) {
          const std::size_t i = cell(c, k);
          if (transient[k] && releaseHeld) {
            // The held bin's rotation undone and the move made instead.
            const Cmplx r = m_heldRot[static_cast<std::size_t>(k)];
            const float square = r.re * r.re + r.im * r.im;
            if (square > smallest) {
              m_held[i] = times(m_held[i], times(Cmplx(r.re / square, -r.im / square), m_shift.phasor(k, heldMove)));
              m_counts.releasedHeldBins += 1;
            }
          }
          const float a = std::fabs(m_held[i].re);
          const float b = std::fabs(m_held[i].im);
          float mag = static_cast<float>(0.948059448969 * static_cast<double>(a > b ? a : b) +
                                         0.392699081699 * static_cast<double>(a > b ? b : a));
          if (transient[k] && !releaseHeld) {
            if (mag > m_heldMag[i]) {
              if (mag > smallest) {
                const float f = m_heldMag[i] / mag;
                m_held[i] = Cmplx(m_held[i].re * f, m_held[i].im * f);
                m_counts.limitedBins += 1;
              }
              mag = m_heldMag[i];
            }
            y[c][k] = Cmplx(y[c][k].re * 1.414f, y[c][k].im * 1.414f);
          }
          m_heldMag[i] = mag;
        }
      }
    }
    if (transient45) {
      for (int c = 0; c < m_c.channels; ++c) {
        for (int k = 0; k < n; ++k) {
          const std::size_t i = cell(c, k);
          m_inputCopy[i] = y[c][k];
          float p = y[c][k].re * y[c][k].re + y[c][k].im * y[c][k].im;
          if (transient[k] && m_warmUp[k] == 0 && p > m_lastPower[i]) {
            if (p > smallest) {
              const float f = approxSqrt(m_lastPower[i] / p);
              y[c][k] = Cmplx(y[c][k].re * f, y[c][k].im * f);
              m_withheld[i] = (p - m_lastPower[i]) + m_withheld[i];
              m_counts.limitedBins += 1;
            }
            p = m_lastPower[i];
          }
          m_lastPower[i] = p;
        }
      }
    }

    m_heldRot = rot;
    for (auto& ch : y) {
      for (int k = 0; k < n; ++k) {
        ch[k] = times(ch[k], rot[k]);
      }
    }
    for (int k = 0; k < n; ++k) {
      m_prevOut[k] = times(x[k], rot[k]);
    }
    m_prevIn = x;

    const float excess = std::max(0.0f, static_cast<float>(m_c.ratio - 2.0) / 4.0f);
    const float thr = 0.5f - excess;
    for (int k = m_c.fromBin; k < m_c.toBin; ++k) {
      if (randomizing && m_anchor[k] >= m_c.minAnchorFrames && m_c.ratio > 1.0 && nz[k] > thr) {
        const float amt = std::min(static_cast<float>(m_c.ratio) - 1.0f, 1.0f);
        const float t = (nz[k] - thr) / (1.0f - thr);
        const float mag = ((amt * t) * 0.414f) + 1.0f;
        const float u = static_cast<float>(nextBits(24)) * (1.0f / 16777216.0f);
        m_counts.randomDraws += 1;
        Cmplx ph(mag, (((u * 3.1415927f) * 2.0f) * amt) * t);
        ph.toCartesianApprox();
        for (auto& ch : y) {
          ch[k] = times(ch[k], ph);
        }
      }
      const float g = (nz[k] * m_c.noiseBoost) + ((1.0f - nz[k]) * m_c.tonalBoost);
      for (auto& ch : y) {
        ch[k] = Cmplx(ch[k].re * g, ch[k].im * g);
      }
    }
    m_prevPhase = phase;
    m_prevTransient = transient;
    m_frames = std::min(m_frames + 1, 3);

    if (transient3 || transient45) {
      for (int c = 0; c < m_c.channels; ++c) {
        for (int k = 0; k < n; ++k) {
          std::swap(y[c][k], m_held[cell(c, k)]);
        }
      }
    }
    for (std::size_t c = 0; c < chans.size(); ++c) {
      for (int k = 0; k < n; ++k) {
        const bool inside = k >= m_c.fromBin && k < m_c.toBin;
        chans[c][k] = inside ? norm(y[c][k], k) : Cmplx(0.0f, 0.0f);
      }
    }
  }

 private:
  // Conjugated, and negated on even bins.
  static Cmplx norm(Cmplx c, int k) {
    return k % 2 == 0 ? Cmplx(-c.re, c.im) : Cmplx(c.re, -c.im);
  }
  static Cmplx times(Cmplx a, Cmplx b) {
    return Cmplx(a.re * b.re - a.im * b.im, a.re * b.im + b.re * a.im);
  }
  // While the detector still reports some bins of the transient under way, the rest go on too.
  void keepWhole(std::vector<bool>& transient) {
    bool goesOn = false;
    bool ends = false;
    for (std::size_t k = 0; k < transient.size(); ++k) {
      if (m_prevTransient[k]) {
        (transient[k] ? goesOn : ends) = true;
      }
    }
    if (goesOn && ends) {
      for (std::size_t k = 0; k < transient.size(); ++k) {
        transient[k] = transient[k] || m_prevTransient[k];
      }
      m_counts.keptWhole += 1;
    }
  }
  // Per band, the sum of `power` over its bins, in bin order.
  static std::vector<double> bandSums(const vrex::fourier::edge::TransientPreProcessor& pre,
                                      const std::vector<float>& power) {
    std::vector<double> sums(static_cast<std::size_t>(pre.getBandCount()), 0.0);
    for (int b = 0; b < pre.getBandCount(); ++b) {
      for (int k = pre.getBandStart(b); k < pre.getBandEnd(b); ++k) {
        sums[static_cast<std::size_t>(b)] += static_cast<double>(power[k]);
      }
    }
    return sums;
  }
  // Every band that the detector did not flag joins once its candidates pass the band rule over
  // its bins less its entry of `excused` (none when empty) and its power has grown more than
  // `growth` times over `baseline`; returns how many joined, and adds to `*excusedJoins` those
  // that the rule over all of their bins would have kept out.
  int joinBands(const vrex::fourier::edge::TransientPreProcessor& pre, const std::vector<bool>& candidate,
                const std::vector<double>& baseline, double growth, marlith::structs::BitSet& reported,
                const std::vector<int>& excused = {}, int* excusedJoins = nullptr) const {
    int joined = 0;
    for (int b = 0; b < pre.getBandCount(); ++b) {
      const int start = pre.getBandStart(b);
      const int end = pre.getBandEnd(b);
      const int left = excused.empty() ? 0 : excused[static_cast<std::size_t>(b)];
      int count = 0;
      double now = 0.0;
      for (int k = start; k < end; ++k) {
        count += candidate[k] ? 1 : 0;
        now += static_cast<double>(m_curPower[k]);
      }
      if (!pre.getFlaggedBands().test(b) &&
          static_cast<double>(count) > static_cast<double>(end - start - left) * pre.getThreshold() &&
          now > growth * baseline[static_cast<std::size_t>(b)]) {
        reported.setRange(start, end);
        ++joined;
        if (excusedJoins != nullptr &&
            !(static_cast<double>(count) > static_cast<double>(end - start) * pre.getThreshold())) {
          ++*excusedJoins;
        }
      }
    }
    return joined;
  }
  // A band grown more than fourfold over its baseline joins the transient under way.
  void joinGrownBands(const vrex::fourier::edge::TransientPreProcessor& pre, const std::vector<bool>& candidate,
                      marlith::structs::BitSet& reported) {
    m_counts.joinedBands += joinBands(pre, candidate, m_bandBaseline, 4.0, reported);
  }
  void keepBandBaseline(const vrex::fourier::edge::TransientPreProcessor& pre, const std::vector<float>& power) {
    m_bandBaseline = bandSums(pre, power);
  }
  static void mark(marlith::structs::BitSet& set, const std::vector<bool>& bits) {
    for (std::size_t k = 0; k < bits.size(); ++k) {
      if (bits[k]) {
        set.set(static_cast<int>(k));
      }
    }
  }
  // Heron's step from a guess made by halving the exponent field of the double.
  static float approxSqrt(float q) {
    double x = q;
    uint64_t raw;
    std::memcpy(&raw, &x, sizeof raw);
    if (x != x) {
      raw = 0x7ff8000000000000ULL;
    }
    const int64_t upper = static_cast<int32_t>(raw >> 32);
    const uint64_t guessBits = static_cast<uint64_t>(upper + 1072632448LL) << 31;
    double guess;
    std::memcpy(&guess, &guessBits, sizeof guess);
    return static_cast<float>((x / guess + guess) * 0.5);
  }
  int nextBits(int bits) {
    m_seed = (m_seed * 0x5DEECE66DULL + 0xBULL) & ((1ULL << 48) - 1);
    return static_cast<int>(m_seed >> (48 - bits));
  }
  std::size_t cell(int c, int k) const {
    return static_cast<std::size_t>(c) * static_cast<std::size_t>(m_n) + static_cast<std::size_t>(k);
  }
  void heapAdd(int v) {
    m_heap.push_back(v);
    std::size_t pos = m_heap.size() - 1;
    while (pos > 0 && m_curPower[v] > m_curPower[m_heap[(pos - 1) / 2]]) {
      m_heap[pos] = m_heap[(pos - 1) / 2];
      pos = (pos - 1) / 2;
    }
    m_heap[pos] = v;
  }
  int heapPoll() {
    const int top = m_heap.at(0);
    const int last = m_heap.back();
    m_heap.pop_back();
    if (!m_heap.empty()) {
      std::size_t pos = 0;
      for (;;) {
        std::size_t child = 2 * pos + 1;
        if (child >= m_heap.size()) {
          break;
        }
        if (child + 1 < m_heap.size() && m_curPower[m_heap[child]] < m_curPower[m_heap[child + 1]]) {
          ++child;
        }
        if (!(m_curPower[last] < m_curPower[m_heap[child]])) {
          break;
        }
        m_heap[pos] = m_heap[child];
        pos = child;
      }
      m_heap[pos] = last;
    }
    return top;
  }

  Config m_c;
  int m_n;
  vrex::fourier::noise::NoiseEngine m_noise;
  vrex::fourier::edge::TransientEngine m_detector3;
  vrex::fourier::edge::SimpleTransientEngine m_detector45;
  vrex::fourier::edge::TransientShift m_shift;
  std::vector<float> m_prevPhase;
  std::vector<Cmplx> m_prevOut;
  std::vector<float> m_prevPower;
  std::vector<float> m_curPower;
  std::vector<int> m_prevOrder;
  std::vector<int> m_curOrder;
  std::vector<int> m_anchor;
  std::vector<int> m_heap;
  std::vector<Cmplx> m_prevIn;
  // Quality 3: the onset offset of the last frame with transient bins.
  double m_onset3 = 0.0;
  std::vector<int> m_warmUp;
  std::vector<bool> m_prevTransient;
  // Frames processed, counted up to 3.
  int m_frames = 0;
  std::vector<bool> m_settled;
  double m_trackedOnset = 0.0;
  bool m_tracked = false;
  double m_heldTrackedOnset = 0.0;
  bool m_heldTracked = false;
  std::vector<double> m_bandBaseline;
  std::vector<bool> m_followed;
  double m_followOnset = 0.0;
  double m_lag = 0.0;
  double m_heldLag = 0.0;
  struct PastPower {
    std::vector<float> power;
    int hop;
  };
  std::deque<PastPower> m_pastPowers;
  // Quality 4/5 below ratio 0.5: where the gate let some band through, a band that it kept shut
  // joins once its candidates pass the band rule and its power has grown more than twofold over the
  // gate's reference; and one grown more than fourfold whose candidates miss the band rule joins once
  // they pass it over its bins less the time steps whose power fell below half the previous frame's.
  void joinAccompanyingBands(const std::vector<bool>& candidate, const std::vector<float>& reference,
                             marlith::structs::BitSet& reported) {
    const auto& pre = m_detector45.getPreProcessor();
    if (pre.getFlaggedBands().nextSetBit(0) < 0) {
      return;
    }
    const std::vector<double> before = bandSums(pre, reference);
    m_counts.accompanyingBands += joinBands(pre, candidate, before, 2.0, reported);
    std::vector<int> faded(static_cast<std::size_t>(pre.getBandCount()), 0);
    for (int b = 0; b < pre.getBandCount(); ++b) {
      for (int k = pre.getBandStart(b); k < pre.getBandEnd(b); ++k) {
        faded[static_cast<std::size_t>(b)] += !candidate[k] && m_curPower[k] < 0.5f * m_prevPower[k] ? 1 : 0;
      }
    }
    joinBands(pre, candidate, before, 4.0, reported, faded, &m_counts.fadingTailBands);
  }
  // The quiet run that ends the walk back to an onset: longer at quality 3 and, at qualities 4
  // and 5, below ratio 0.5.
  int quietRun() const {
    const bool longRun = m_c.kind == Kind::kTransient3 || m_c.ratio < 0.5;
    return std::max(1, m_c.fftSize / (longRun ? 32 : 128));
  }
  // The move that lands an onset `offset` samples from the centre of a frame whose lag is `lag` at
  // ratio × (offset + lag), and whether neither clamp applies to it (the target within three
  // eighths of the frame, the move within a quarter).
  double stretchedMove(double offset, double lag) const { return m_c.ratio * (offset + lag) - offset; }
  bool withinClamps(double offset, double lag) const {
    const double size = static_cast<double>(m_c.fftSize);
    return std::fabs(m_c.ratio * (offset + lag)) <= 0.375 * size &&
           std::fabs(stretchedMove(offset, lag)) <= 0.25 * size;
  }
  std::vector<Cmplx> m_held;
  std::vector<float> m_heldMag;
  std::vector<Cmplx> m_heldRot;
  std::vector<float> m_lastPower;
  std::vector<float> m_withheld;
  std::vector<Cmplx> m_inputCopy;
  uint64_t m_seed;
  Counts m_counts;
};

// Feeds the same frames (one per hop, filled by script(frame, number)) to a started engine and
// to the model and compares every output bin bit for bit; the mix must come back unchanged.
// `afterFrame(number)` runs after each frame, for checks of the engine's own state.
template <typename Engine, typename Script, typename AfterFrame>
::testing::AssertionResult matchesModel(Engine& engine, Model& model, int channels, int bins,
                                        const std::vector<int>& hops, Script script, AfterFrame afterFrame) {
  for (std::size_t frame = 0; frame < hops.size(); ++frame) {
    const int index = static_cast<int>(frame);
    band_test::Frame f(channels, bins);
    script(f, index);
    std::vector<std::vector<Cmplx>> expected = f.channels;
    model.process(hops[frame], f.mix, expected);
    const std::vector<Cmplx> mixBefore = f.mix;
    engine.process(hops[frame], f.mix, f.view());
    for (int k = 0; k < bins; ++k) {
      if (!band_test::sameBits(f.mix[k], mixBefore[k])) {
        return ::testing::AssertionFailure() << "mix changed, frame " << frame << " bin " << k;
      }
      for (int ch = 0; ch < channels; ++ch) {
        if (!band_test::sameBits(f.channels[ch][k], expected[ch][k])) {
          return ::testing::AssertionFailure() << "frame " << frame << " channel " << ch << " bin " << k << ": "
                                               << f.channels[ch][k] << " vs " << expected[ch][k];
        }
      }
    }
    afterFrame(index);
  }
  return ::testing::AssertionSuccess();
}

// A click of 2 at sample `clickAt` over a faint noise floor, analysed at the given hops by Hann
// windows of fftSize, through a started engine of one channel and its model, bit for bit: where
// each call's output puts the click (band_test::clickPlace). `afterFrame(frame)` runs after each call.
template <typename Engine, typename AfterFrame>
std::vector<band_test::ClickPlace> clickPlacesThrough(Engine& engine, Model& model, const std::vector<int>& hops,
                                                      int fftSize, int clickAt, AfterFrame afterFrame) {
  long length = fftSize;
  for (const int hop : hops) {
    length += hop;
  }
  std::vector<double> x = band_test::toneWithClick(static_cast<std::size_t>(length), fftSize, 0.0, -1, 0.0);
  x[static_cast<std::size_t>(clickAt)] += 2.0;
  const auto spectra = band_test::hannSpectra(x, fftSize, hops);
  band_test::Frame* current = nullptr;
  std::vector<band_test::ClickPlace> places(hops.size(), band_test::ClickPlace{0.0, 0.0});
  EXPECT_TRUE(matchesModel(
      engine, model, 1, fftSize / 2 + 1, hops,
      [&](band_test::Frame& f, int frame) {
        f.channels[0] = spectra[static_cast<std::size_t>(frame)];
        f.sumMix();
        current = &f;
      },
      [&](int frame) {
        places[static_cast<std::size_t>(frame)] = band_test::clickPlace(current->channels[0], fftSize);
        afterFrame(frame);
      }));
  return places;
}

// The output times of the frames that carry that click (band_test::clickTimes).
template <typename Engine>
std::vector<double> clickTimesThrough(Engine& engine, Model& model, const std::vector<int>& hops, int fftSize,
                                      int outputHop, int clickAt) {
  return band_test::clickTimes(clickPlacesThrough(engine, model, hops, fftSize, clickAt, [](int) {}), outputHop,
                               fftSize);
}

}  // namespace band_model
