#include "vrex/fourier/ShellHeapCore.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

#include "marlith/math/CmplxLanes.h"
#include "marlith/math/ExactRemainderLanes.h"
#include "marlith/math/FastMath.h"
#include "marlith/math/FastMathLanes.h"
#include "marlith/math/Lanes.h"
#include "marlith/math/LcgRandom.h"
#include "marlith/math/WideLanes.h"
#include "ploven/common/utils/Exceptions.h"

namespace vrex::fourier {

ShellHeapCore::ShellHeapCore(double ratio, int fftSize, int overlap)
    : m_ratio(ratio), m_fftSize(fftSize), m_overlap(overlap), m_binCount(fftSize / 2 + 1) {}

void ShellHeapCore::startProcessing() {
  const auto n = static_cast<std::size_t>(m_binCount);
  m_mix.assign(n, Cmplx());
  m_phase.assign(n, 0.0f);
  m_prevPhase.assign(n, 0.0f);
  m_prevOut.assign(n, Cmplx());
  m_outPhase.assign(n, 0.0);
  m_rotation.assign(n, Cmplx());
  for (Cmplx& r : m_rotation) {
    r.re = 1.0f;
    r.im = 0.0f;
  }
  m_binOmega.resize(n);
  for (std::size_t k = 0; k < n; ++k) {
    m_binOmega[k] = (static_cast<double>(k) * kTwoPi) / static_cast<double>(m_fftSize);
  }

  // Random start phases for the inner bins. The first frame places every bin but bin 0 by
  // frequency steps and bin 0 reads neither array, so these values never reach the output.
  marlith::math::LcgRandom random(0);
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double x = random.nextDouble();
    m_prevPhase[k] = static_cast<float>(((x - 0.5) * kPi) * 2.0);
    const double p = static_cast<double>(m_prevPhase[k]);
    m_prevOut[k].re = static_cast<float>(std::sin(p));
    m_prevOut[k].im = static_cast<float>(std::cos(p));
  }

  m_prevPower.assign(n, 0.0f);
  m_curPower.assign(n, 0.0f);
  m_heap = utils::FloatIndexBinaryMaxHeap(m_curPower, m_binCount);
  m_done = marlith::structs::BitSet(m_binCount);
  m_sortScratch = marlith::math::ShellSort::Scratch(m_binCount);
  m_rank.assign(n, 0);
  m_byRank.assign(n, 0);
  m_keyedList.assign(n + 1, KeyedBin{-std::numeric_limits<float>::infinity(), 0});
  m_keyedRanks.assign(n + 1, KeyedBin{-std::numeric_limits<float>::infinity(), 0});
  m_placed.assign(n, 0);
  m_rankQueue = utils::RankQueue(m_binCount);
  m_ranked = false;
  m_started = true;
}

void ShellHeapCore::checkFrame(std::span<const Cmplx> mix, const Spectra& channels) const {
  if (!m_started) {
    throw ploven::common::utils::NullReference("heap engine used before startProcessing");
  }
  const auto n = static_cast<std::size_t>(m_binCount);
  if (mix.size() < n) {
    throw ploven::common::utils::OutOfRange("mix spectrum shorter than the bin count");
  }
  for (int c = 0; c < channels.channels(); ++c) {
    if (channels[c].size() < n) {
      throw ploven::common::utils::OutOfRange("channel spectrum shorter than the bin count");
    }
  }
}

namespace {

// Conjugate, then negate the even bins: (−re, im) for even k, (re, −im) for odd k. Negation
// only flips the sign bit, so two bins at a time take one exclusive or.
void normalizeBins(std::span<marlith::math::Cmplx> bins, int binCount) {
  marlith::math::Cmplx* const b = bins.data();
  const __m128 signs = _mm_setr_ps(-0.0f, 0.0f, 0.0f, -0.0f);
  int k = 0;
  for (; k + 1 < binCount; k += 2) {
    _mm_storeu_ps(&b[k].re, _mm_xor_ps(_mm_loadu_ps(&b[k].re), signs));
  }
  if (k < binCount) {
    b[k].re = -b[k].re;
  }
}

}  // namespace

void ShellHeapCore::normalize(std::span<const Cmplx> mix, const Spectra& channels) {
  // Copied before the channels change, so a mix that shares memory with a channel is not
  // normalised twice.
  std::copy_n(mix.begin(), m_binCount, m_mix.begin());
  normalizeBins(m_mix, m_binCount);
  normalizeChannels(channels);
}

void ShellHeapCore::normalizeChannels(const Spectra& channels) const {
  for (int c = 0; c < channels.channels(); ++c) {
    normalizeBins(channels[c], m_binCount);
  }
}

void ShellHeapCore::beginFrame(int inputHop) {
  m_inputHop = static_cast<double>(inputHop);
  m_outputHop = static_cast<double>(m_fftSize) / static_cast<double>(m_overlap);
  const Cmplx* const x = m_mix.data();
  Cmplx::phasesApprox(std::span<const Cmplx>(x, static_cast<std::size_t>(m_binCount)), m_phase);
  // Exchanging the vectors swaps their buffers; the heap must follow the new current array.
  m_prevPower.swap(m_curPower);
  m_heap.setKeys(m_curPower);
  // The ranks still describe the last frame's powers; until sortByCurrentPower renews them, merge
  // must use the heap.
  m_ranked = false;
  for (int k = 0; k < m_binCount; ++k) {
    const float re = x[k].re;
    const float im = x[k].im;
    // The squared magnitude orders bins as the magnitude would, without a root: (3, 4) gives 25.
    m_curPower[static_cast<std::size_t>(k)] = re * re + im * im;
  }
}

void ShellHeapCore::sortByCurrentPower(std::span<int> order) {
  m_ranked = marlith::math::ShellSort::sort(order, m_curPower, m_binCount, m_sortScratch);
  if (m_ranked) {
    for (int r = 0; r < m_binCount; ++r) {
      const int b = order[static_cast<std::size_t>(r)];
      m_rank[static_cast<std::size_t>(b)] = r;
      m_byRank[static_cast<std::size_t>(r)] = b;
      m_keyedRanks[static_cast<std::size_t>(r)] = KeyedBin{m_curPower[static_cast<std::size_t>(b)], b};
    }
  }
}

void ShellHeapCore::recordMerge(std::span<const int> list, MergeRecord& record) {
  if (m_ranked) {
    recordRanked(list, record);
  } else {
    struct Steps {
      int* order;
      int* timeSteps;
      int* frequencySteps;
      int binCount;
      int next = 0;
      int times = 0;
      int frequencies = 0;
      void listPick(int m) { order[next++] = m; }
      void timeStep(int m) { timeSteps[times++] = m; }
      void heapPop(int m) { order[next++] = m + binCount; }
      void frequencyStep(int m, int nb) {
        frequencySteps[2 * frequencies] = m;
        frequencySteps[2 * frequencies + 1] = nb;
        ++frequencies;
      }
    } steps{record.order.data(), record.timeSteps.data(), record.frequencySteps.data(), m_binCount};
    merge(list, steps);
    record.timeStepCount = steps.times;
    record.frequencyStepCount = steps.frequencies;
  }
}

void ShellHeapCore::recordRanked(std::span<const int> list, MergeRecord& record) {
  const int n = m_binCount;
  const auto un = static_cast<unsigned>(n);
  const float* const prev = m_prevPower.data();
  KeyedBin* const keyedList = m_keyedList.data();
  for (int k = 0; k < n; ++k) {
    const int b = list[static_cast<std::size_t>(k)];
    keyedList[k] = KeyedBin{prev[b], b};
  }
  const KeyedBin* const ranks = m_keyedRanks.data();
  const int* const rank = m_rank.data();
  uint8_t* const placed = m_placed.data();
  std::fill_n(placed, n, uint8_t{0});
  // The rank queue's words, empty between merges; its top lives here, binCount when empty,
  // where the ranks' closing key of -inf stands.
  const utils::RankQueue::Local queue = m_rankQueue.local();
  uint64_t* const bits = queue.bits;
  uint64_t* const summary = queue.summary;
  const unsigned summaryWords = ((un + 63u) / 64u + 63u) / 64u;
  unsigned top = un;
  const auto addIf = [&top, bits, summary, rank](int bin, unsigned yes) {
    const auto r = static_cast<unsigned>(rank[bin]);
    const uint64_t mask = uint64_t{0} - uint64_t{yes};
    bits[r >> 6] |= (uint64_t{1} << (r & 63u)) & mask;
    summary[r >> 12] |= (uint64_t{1} << ((r >> 6) & 63u)) & mask;
    // All ones when not added, so never below the top.
    const unsigned candidate = r | (yes - 1u);
    top = candidate < top ? candidate : top;
  };
  int* order = record.order.data();
  int* times = record.timeSteps.data();
  int* frequencies = record.frequencySteps.data();
  // The frequency step from m to nb when nb is still unplaced.
  const auto frequencyStep = [&frequencies, placed, &addIf](int m, int nb) {
    const unsigned fresh = 1u - placed[nb];
    placed[nb] = 1;
    frequencies[0] = m;
    frequencies[1] = nb;
    frequencies += 2 * fresh;
    addIf(nb, fresh);
  };
  const KeyedBin* next = keyedList;
  const KeyedBin* const listEnd = keyedList + n;
  // mergeWith's loop and comparison; the keys of -inf stand for an exhausted list or queue. A
  // step stores its entry before it knows whether it counts; a count stays below the steps
  // taken, so the stores stay inside.
  for (;;) {
    if (next->key > ranks[top].key) {
      const int m = next->bin;
      ++next;
      *order++ = m;
      const unsigned fresh = 1u - placed[m];
      placed[m] = 1;
      *times = m;
      times += fresh;
      addIf(m, fresh);
      continue;
    }
    if (top == un) {
      if (next == listEnd) {
        break;
      }
      // A NaN list power with the queue empty: the queue's poll fails as the heap's does.
      throw ploven::common::utils::InvalidState();
    }
    const unsigned r = top;
    const int m = ranks[r].bin;
    *order++ = m + n;
    uint64_t& word = bits[r >> 6];
    word &= word - 1u;
    if (word != 0u) {
      top = (r & ~63u) + static_cast<unsigned>(std::countr_zero(word));
    } else {
      summary[r >> 12] &= ~(uint64_t{1} << ((r >> 6) & 63u));
      unsigned s = r >> 12;
      while (s < summaryWords && summary[s] == 0u) {
        ++s;
      }
      if (s == summaryWords) {
        top = un;
      } else {
        const unsigned w = (s << 6) + static_cast<unsigned>(std::countr_zero(summary[s]));
        top = (w << 6) + static_cast<unsigned>(std::countr_zero(bits[w]));
      }
    }
    // A popped bin is placed, so at either edge the neighbour's place falls to m itself.
    frequencyStep(m, m - static_cast<int>(m >= 1));
    frequencyStep(m, m + static_cast<int>(m + 1 < n));
  }
  record.timeStepCount = static_cast<int>(times - record.timeSteps.data());
  record.frequencyStepCount = static_cast<int>(frequencies - record.frequencySteps.data()) / 2;
}

namespace {

__m128d select(__m128d mask, __m128d a, __m128d b) { return _mm_or_pd(_mm_and_pd(mask, a), _mm_andnot_pd(mask, b)); }

// One wrap into [-pi, pi] of each lane: above pi by -2pi, below -pi by +2pi.
__m128d wrapOnce(__m128d v, __m128d pi, __m128d twoPi) {
  const __m128d wrapped = select(_mm_cmplt_pd(v, _mm_xor_pd(pi, _mm_set1_pd(-0.0))), _mm_add_pd(v, twoPi), v);
  return select(_mm_cmpgt_pd(v, pi), _mm_sub_pd(v, twoPi), wrapped);
}

}  // namespace

namespace {

// Items [0, count) in lanes: four at a time by `wide`(i, end), which does items from i on and
// returns how many, where the processor has the wide lanes; four that it refuses and the rest
// go to `pair`(i) two at a time, and a last odd one to `one`(i). Each form gives the same bits.
template <typename Wide, typename Pair, typename One>
void inLanes(std::size_t count, Wide wide, Pair pair, One one) {
  std::size_t i = 0;
  if (marlith::math::WideLanes::available()) {
    const std::size_t end = count - count % 4;
    while (i < end) {
      i += wide(i, end);
      if (i < end) {
        pair(i);
        pair(i + 2);
        i += 4;
      }
    }
  }
  for (; i + 1 < count; i += 2) {
    pair(i);
  }
  if (i < count) {
    one(i);
  }
}

}  // namespace

void ShellHeapCore::calculateOutputPhases(std::span<const int> bins) {
  const __m128d pi = _mm_set1_pd(kPi);
  const __m128d twoPi = _mm_set1_pd(kTwoPi);
  const __m128d inputHop = _mm_set1_pd(m_inputHop);
  const __m128d outputHop = _mm_set1_pd(m_outputHop);
  const float* const phase = m_phase.data();
  const float* const prevPhase = m_prevPhase.data();
  const Cmplx* const prevOut = m_prevOut.data();
  const double* const binOmega = m_binOmega.data();
  double* const outPhase = m_outPhase.data();
  // The time steps of bins[i] and bins[i + 1].
  const auto pair = [=](std::size_t i) {
    const int m0 = bins[i];
    const int m1 = bins[i + 1];
    // The float difference, wrapped once in double and narrowed back where it was wrapped.
    const __m128 dphi = _mm_sub_ps(_mm_setr_ps(phase[m0], phase[m1], 0.0f, 0.0f),
                                   _mm_setr_ps(prevPhase[m0], prevPhase[m1], 0.0f, 0.0f));
    const __m128d wide = _mm_cvtps_pd(dphi);
    const __m128d down = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sub_pd(wide, twoPi)));
    const __m128d up = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(wide, twoPi)));
    const __m128d unwrapped = select(_mm_cmplt_pd(wide, _mm_xor_pd(pi, _mm_set1_pd(-0.0))), up, wide);
    const __m128d d = select(_mm_cmpgt_pd(wide, pi), down, unwrapped);
    const __m128d omega = _mm_setr_pd(binOmega[m0], binOmega[m1]);
    __m128d dev = _mm_sub_pd(d, _mm_mul_pd(omega, inputHop));
    __m128d rem;
    if (marlith::math::ExactRemainderLanes::fmodTwoPi(dev, rem)) [[likely]] {
      dev = rem;
    } else {
      double lanes[2];
      _mm_storeu_pd(lanes, dev);
      dev = _mm_setr_pd(marlith::math::ExactRemainder::fmod(lanes[0], kTwoPi),
                        marlith::math::ExactRemainder::fmod(lanes[1], kTwoPi));
    }
    dev = wrapOnce(dev, pi, twoPi);
    const __m128d freq = _mm_add_pd(_mm_div_pd(dev, inputHop), omega);
    const __m128d re = _mm_cvtps_pd(_mm_setr_ps(prevOut[m0].re, prevOut[m1].re, 0.0f, 0.0f));
    const __m128d im = _mm_cvtps_pd(_mm_setr_ps(prevOut[m0].im, prevOut[m1].im, 0.0f, 0.0f));
    const __m128d previous = _mm_cvtps_pd(_mm_cvtpd_ps(marlith::math::FastMathLanes::atan2(im, re)));
    const __m128d out = _mm_add_pd(previous, _mm_mul_pd(freq, outputHop));
    _mm_storel_pd(outPhase + m0, out);
    _mm_storeh_pd(outPhase + m1, out);
  };
  const marlith::math::WideLanes::TimeSteps steps{phase,       prevPhase,   &prevOut->re, binOmega,
                                                  m_inputHop, m_outputHop, outPhase};
  inLanes(
      bins.size(),
      [&](std::size_t i, std::size_t wide) {
        return marlith::math::WideLanes::timeSteps(steps, bins.data() + i, wide - i);
      },
      pair, [this, bins](std::size_t i) { calculateOutputPhases(bins[i]); });
}

void ShellHeapCore::setRotations() {
  const double* const outPhase = m_outPhase.data();
  const float* const phase = m_phase.data();
  Cmplx* const rotation = m_rotation.data();
  // Magnitude 1 and the angle (float)(outPhase - (double)phase) for bins b and b + 1.
  const auto pair = [=](std::size_t b) {
    const __m128d analysis = _mm_cvtps_pd(_mm_setr_ps(phase[b], phase[b + 1], 0.0f, 0.0f));
    const __m128 angle = _mm_cvtpd_ps(_mm_sub_pd(_mm_loadu_pd(outPhase + b), analysis));
    marlith::math::CmplxLanes::toCartesianApproxUnitPair(angle, rotation + b);
  };
  inLanes(
      static_cast<std::size_t>(m_binCount),
      [=](std::size_t b, std::size_t wide) {
        return marlith::math::WideLanes::unitRotations(outPhase + b, phase + b, &rotation[b].re, wide - b);
      },
      pair, [this](std::size_t b) { setRotation(static_cast<int>(b)); });
}

void ShellHeapCore::applyPhasePropagation(const Spectra& channels) {
  const Cmplx* const rot = m_rotation.data();
  for (int c = 0; c < channels.channels(); ++c) {
    Cmplx* const bins = channels[c].data();
    for (int k = 0; k < m_binCount; ++k) {
      bins[k].mul(rot[k]);
    }
  }
  const Cmplx* const x = m_mix.data();
  Cmplx* const out = m_prevOut.data();
  for (int k = 0; k < m_binCount; ++k) {
    // Kept from the mix before any later gain on the channels; the next frame's time step reads
    // only its phase.
    out[k].set(x[k]);
    out[k].mul(rot[k]);
  }
}

void ShellHeapCore::copyPhases() { std::copy(m_phase.begin(), m_phase.end(), m_prevPhase.begin()); }

}  // namespace vrex::fourier
