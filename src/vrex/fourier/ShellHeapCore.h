#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>
#include <span>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/math/ExactRemainder.h"
#include "marlith/math/ShellSort.h"
#include "marlith/struct/BitSet.h"
#include "ploven/common/PlanarView.h"
#include "vrex/utils/FloatIndexBinaryMaxHeap.h"
#include "vrex/utils/RankQueue.h"

namespace vrex::fourier {

// Per-bin state and frame steps that every heap phase engine shares. Output phases are found
// by phase-gradient integration in order of decreasing power: a bin is advanced in time from
// its own previous output, or reached in frequency from an already placed neighbour. The
// engines compose these steps into their frames; `merge` takes its per-bin actions as a
// template argument, so nothing is dispatched virtually per bin.
class ShellHeapCore final {
 public:
  using Cmplx = marlith::math::Cmplx;
  using Spectra = ploven::common::PlanarView<Cmplx>;

  static constexpr double kPi = 3.141592653589793;
  static constexpr double kTwoPi = 6.283185307179586;

  // Stores the configuration; allocates nothing. binCount = fftSize / 2 + 1.
  ShellHeapCore(double ratio, int fftSize, int overlap);
  ShellHeapCore(const ShellHeapCore&) = delete;
  ShellHeapCore& operator=(const ShellHeapCore&) = delete;

  double getRatio() const { return m_ratio; }
  int getFftSize() const { return m_fftSize; }
  int getOverlap() const { return m_overlap; }
  int getBinCount() const { return m_binCount; }
  double getInputHop() const { return m_inputHop; }
  double getOutputHop() const { return m_outputHop; }

  // Allocates every per-bin array and sets the initial state; calling it again rebuilds the
  // same state.
  void startProcessing();

  // Fails with NullReference before startProcessing and with OutOfRange when the mix or a
  // channel holds fewer than binCount bins, before anything is changed.
  void checkFrame(std::span<const Cmplx> mix, const Spectra& channels) const;

  // The engines work in a normalised form of the spectra: every bin conjugated and the even
  // bins negated. These are only sign changes, so normalising twice restores the spectra bit
  // for bit. The mix is normalised into a copy of its own (the caller's mix is input only);
  // the channels are normalised in place and must be restored with normalizeChannels.
  void normalize(std::span<const Cmplx> mix, const Spectra& channels);
  void normalizeChannels(const Spectra& channels) const;
  // The normalised mix of the current frame.
  std::span<const Cmplx> normalizedMix() const { return m_mix; }

  // Sets the frame's hops, reads the analysis phases of the normalised mix, exchanges the
  // previous and current power arrays, re-points the heap at the new current powers and fills
  // them with the mix powers.
  void beginFrame(int inputHop);

  // Sorts a bin order by decreasing power in place (ShellSort, with the core's scratch).
  void sortByPower(std::span<int> order, std::span<const float> power) {
    marlith::math::ShellSort::sort(order, power, m_binCount, m_sortScratch);
  }
  // The same for the current powers, after beginFrame. When they turn out distinct, the
  // sorted order ranks them, and this frame's merge keeps its placed bins in a queue by rank,
  // which takes them in the order the heap would.
  void sortByCurrentPower(std::span<int> order);

  // Merges `list` (bins ordered by their previous power, strongest first) with the heap of
  // bins placed in this frame, keyed by their current power, until every bin is placed.
  //   hooks.listPick(m)            every list entry taken, placed already or not
  //   hooks.timeStep(m)            a list entry not yet placed: it is placed from its own past
  //   hooks.heapPop(m)             every bin taken from the heap
  //   hooks.frequencyStep(m, nb)   an unplaced neighbour nb of the popped bin m is placed from m
  // Placement (the placed flag and the heap) is handled here; the hooks do the phase work.
  template <typename Hooks>
  void merge(std::span<const int> list, Hooks& hooks);

  // The same merge's decisions, recorded without phase arithmetic: every list pick (m) and
  // heap pop (m + binCount) in the gradient order, the bins placed by time steps, and the
  // (from, to) of each frequency step, both in merge order. Each bin is placed by exactly one
  // step, so per-bin work on the placed bins may follow in any order.
  struct MergeRecord {
    // 2 × binCount entries each; time steps binCount.
    std::span<int> order;
    std::span<int> timeSteps;
    std::span<int> frequencySteps;
    int timeStepCount = 0;
    int frequencyStepCount = 0;
  };
  void recordMerge(std::span<const int> list, MergeRecord& record);

  // Time step of bin m: its output phase from the phase of its previous output plus its
  // instantaneous frequency (radians per input sample) times the output hop.
  void calculateOutputPhases(int m) {
    const auto i = static_cast<std::size_t>(m);
    float dphi = m_phase[i] - m_prevPhase[i];
    const double wide = static_cast<double>(dphi);
    if (wide > kPi) {
      dphi = static_cast<float>(wide - kTwoPi);
    } else if (wide < -kPi) {
      dphi = static_cast<float>(wide + kTwoPi);
    }
    const double omega = m_binOmega[i];
    double dev = static_cast<double>(dphi) - omega * m_inputHop;
    // Truncated remainder with the sign of dev.
    dev = marlith::math::ExactRemainder::fmod(dev, kTwoPi);
    if (dev > kPi) {
      dev = dev - kTwoPi;
    } else if (dev < -kPi) {
      dev = dev + kTwoPi;
    }
    const double freq = dev / m_inputHop + omega;
    m_outPhase[i] = static_cast<double>(m_prevOut[i].phiApprox()) + freq * m_outputHop;
  }
  // The time steps of the given bins, each bit for bit as above: four bins to AVX lanes where
  // the processor has them, else two to SSE2 registers.
  // A time step reads only its own bin's phases and previous output, so any order of distinct
  // bins gives the same output phases.
  void calculateOutputPhases(std::span<const int> bins);
  // Frequency step: the output phase of nb from that of m plus the wrapped analysis phase
  // difference times the frequency factor.
  void frequencyStep(int m, int nb, double factor) {
    double d = static_cast<double>(m_phase[static_cast<std::size_t>(nb)]) -
               static_cast<double>(m_phase[static_cast<std::size_t>(m)]);
    if (d > kPi) {
      d = d - kTwoPi;
    } else if (d < -kPi) {
      d = d + kTwoPi;
    }
    m_outPhase[static_cast<std::size_t>(nb)] = d * factor + m_outPhase[static_cast<std::size_t>(m)];
  }
  // The unit phasor that turns bin b's analysis phase into its output phase.
  void setRotation(int b) {
    const auto i = static_cast<std::size_t>(b);
    Cmplx& r = m_rotation[i];
    r.re = 1.0f;
    r.im = static_cast<float>(m_outPhase[i] - static_cast<double>(m_phase[i]));
    r.toCartesianApprox();
  }
  // Every bin's rotation, in one pass once the merge has placed them all: a rotation depends
  // on its own bin's phases only, so the order of the bins does not matter.
  void setRotations();
  // Rotates every channel by the rotations and keeps the normalised mix × rotation as the
  // previous output.
  void applyPhasePropagation(const Spectra& channels);
  // This frame's analysis phases become the previous ones: by exchanging the arrays, or by
  // copying them (which leaves the current array as it is).
  void swapPhases() { m_phase.swap(m_prevPhase); }
  void copyPhases();

  // The phase actions of the plain engines, for `merge`; setRotations follows the merge.
  struct PhaseSteps {
    ShellHeapCore& core;
    double factor;
    void listPick(int) {}
    void timeStep(int m) { core.calculateOutputPhases(m); }
    void heapPop(int) {}
    void frequencyStep(int m, int nb) { core.frequencyStep(m, nb, factor); }
  };

  // Per-bin state, for the engines that build their frames from these steps.
  std::span<float> phase() { return m_phase; }
  std::span<float> prevPhase() { return m_prevPhase; }
  std::span<float> prevPower() { return m_prevPower; }
  std::span<float> curPower() { return m_curPower; }
  std::span<Cmplx> prevOut() { return m_prevOut; }
  std::span<double> outPhase() { return m_outPhase; }
  std::span<Cmplx> rotation() { return m_rotation; }
  marlith::structs::BitSet& done() { return m_done; }

 private:
  double m_ratio;
  int m_fftSize;
  int m_overlap;
  int m_binCount;
  double m_inputHop = 0.0;
  double m_outputHop = 0.0;

  std::vector<Cmplx> m_mix;
  std::vector<float> m_phase;
  std::vector<float> m_prevPhase;
  std::vector<float> m_prevPower;
  std::vector<float> m_curPower;
  std::vector<Cmplx> m_prevOut;
  std::vector<double> m_outPhase;
  std::vector<Cmplx> m_rotation;
  // Each bin's centre frequency in radians per sample, (k × 2π) / fftSize.
  std::vector<double> m_binOmega;
  marlith::structs::BitSet m_done;
  marlith::math::ShellSort::Scratch m_sortScratch;
  // Valid for the current frame when m_ranked: each bin's rank by decreasing current power,
  // and the bin of each rank.
  std::vector<int> m_rank;
  std::vector<int> m_byRank;
  utils::RankQueue m_rankQueue;
  bool m_ranked = false;

  // The heap's operations for a queue by rank. The top's power is kept at hand: the merge
  // compares it once per step, and it changes only when the top does.
  struct RankedBins {
    utils::RankQueue::Local queue;
    const int* rank;
    const int* byRank;
    const float* power;
    float topKey = 0.0f;
    bool isEmpty() const { return queue.isEmpty(); }
    // Only when not empty.
    float peekKey() const { return topKey; }
    int poll() {
      const int bin = byRank[queue.poll()];
      if (!queue.isEmpty()) {
        topKey = power[byRank[queue.top]];
      }
      return bin;
    }
    void add(int bin) {
      const int r = rank[bin];
      queue.add(r);
      if (queue.top == r) {
        topKey = power[bin];
      }
    }
  };
  template <typename Queue, typename Hooks>
  void mergeWith(std::span<const int> list, Hooks& hooks, Queue& queue);
  void recordRanked(std::span<const int> list, MergeRecord& record);
  // A bin with its key beside it, for the ranked merge: the list with its previous powers and
  // the ranks with their current powers, each closed by a key of -inf at index binCount.
  struct KeyedBin {
    float key;
    int bin;
  };
  std::vector<KeyedBin> m_keyedList;
  std::vector<KeyedBin> m_keyedRanks;
  // Per bin, 1 once the ranked merge has placed it.
  std::vector<uint8_t> m_placed;
  utils::FloatIndexBinaryMaxHeap m_heap{{}, 0};
  bool m_started = false;
};

template <typename Hooks>
void ShellHeapCore::merge(std::span<const int> list, Hooks& hooks) {
  // The queues run in their local forms, so that the hooks' stores leave their state in
  // registers; every bin enters at most once.
  if (m_ranked) {
    RankedBins queue{m_rankQueue.local(), m_rank.data(), m_byRank.data(), m_curPower.data()};
    mergeWith(list, hooks, queue);
    m_rankQueue.store(queue.queue);
  } else {
    utils::FloatIndexBinaryMaxHeap::Local queue = m_heap.local(m_binCount);
    mergeWith(list, hooks, queue);
    m_heap.store(queue);
  }
}

template <typename Queue, typename Hooks>
void ShellHeapCore::mergeWith(std::span<const int> list, Hooks& hooks, Queue& queue) {
  constexpr float kNone = -std::numeric_limits<float>::infinity();
  const int n = m_binCount;
  const float* const prev = m_prevPower.data();
  m_done.clearAll();
  // Every bin the merge meets lies in [0, n), the done set's size.
  uint64_t* const done = m_done.words().data();
  const auto isDone = [done](int b) {
    return (done[static_cast<unsigned>(b) >> 6] & (uint64_t{1} << (static_cast<unsigned>(b) & 63u))) != 0u;
  };
  const auto setDone = [done](int b) {
    done[static_cast<unsigned>(b) >> 6] |= uint64_t{1} << (static_cast<unsigned>(b) & 63u);
  };
  int k = 0;
  for (;;) {
    const bool heapEmpty = queue.isEmpty();
    if (heapEmpty && k >= n) {
      return;
    }
    // The queue holds each bin's current power beside it, or finds it by the bin's rank.
    const float hTop = heapEmpty ? kNone : queue.peekKey();
    const float lTop = k < n ? prev[list[static_cast<std::size_t>(k)]] : kNone;
    // Strictly greater: equal powers, and every comparison with NaN, go to the heap. A NaN
    // list power with an empty heap therefore fails in poll.
    if (lTop > hTop) {
      const int m = list[static_cast<std::size_t>(k++)];
      hooks.listPick(m);
      if (!isDone(m)) {
        hooks.timeStep(m);
        queue.add(m);
        setDone(m);
      }
    } else {
      const int m = queue.poll();
      hooks.heapPop(m);
      if (m >= 1 && !isDone(m - 1)) {
        hooks.frequencyStep(m, m - 1);
        queue.add(m - 1);
        setDone(m - 1);
      }
      if (m + 1 < n && !isDone(m + 1)) {
        hooks.frequencyStep(m, m + 1);
        queue.add(m + 1);
        setDone(m + 1);
      }
    }
  }
}

}  // namespace vrex::fourier
