#include "vrex/fourier/noise/NoiseEngine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "marlith/dsp/fft/Windows.h"
#include "marlith/math/Lanes.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::fourier::noise {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;
using ploven::common::utils::roundToInt;
using ploven::common::utils::toInt;

namespace {

std::size_t at(int i) { return static_cast<std::size_t>(i); }

[[noreturn]] void outOfBounds(long long index, std::size_t length) {
  throw OutOfRange("Index " + std::to_string(index) + " out of bounds for length " + std::to_string(length));
}

// Edge positions in bins of a layout whose edges sit on the squares (j + 1)² × (q / 17)².
int squareEdge(double scaled) { return roundToInt(scaled * scaled); }

constexpr float kPeakFactor = 10.0f;
constexpr float kMedianRank = 0.5f;
constexpr float kContrast = 2.0f;

// The peak count of a band of that width from the levels of its ranks: h = width / 2 when
// rank h reaches the threshold, else the largest rank below h that does, else 0. Rank 0 is
// never tested: a band's single loudest bin alone does not make it peaky.
template <typename Level>
int peakCount(int width, float threshold, const Level& level) {
  const int h = width / 2;
  if (h < 1) {
    return 0;
  }
  if (level(h) >= threshold) {
    return h;
  }
  for (int rank = h - 1; rank >= 1; --rank) {
    if (level(rank) >= threshold) {
      return rank;
    }
  }
  return 0;
}

}  // namespace

NoiseEngine::NoiseEngine(int binCount, double sampleRate)
    : NoiseEngine(binCount, kPeakFactor, kMedianRank, sampleRate, kContrast) {}

NoiseEngine::NoiseEngine(int binCount, float peakFactor, float medianRank, double sampleRate, float contrast)
    : m_binCount(binCount), m_peakFactor(peakFactor), m_medianRank(medianRank), m_contrast(contrast) {
  if (binCount < 0 || !std::isfinite(sampleRate) || !(sampleRate > 0.0)) {
    throw InvalidArgument();
  }
  buildEdges(sampleRate);
  buildWindows();
  buildCover();
  const std::size_t n = at(binCount);
  m_members.assign(n, 0);
  m_bandPower.assign(n, 0.0f);
  m_tonality.assign(n, 0.0f);
  m_noiseness.assign(n, 0.0f);
}

void NoiseEngine::buildEdges(double sampleRate) {
  const int n = m_binCount;
  const double q = std::sqrt(static_cast<double>(n - 1) * 44100.0 / sampleRate);
  m_edges.push_back(std::max(5, squareEdge(q / 17.0)));
  // The list ends once three edges (edges[0] included) have reached the top of the spectrum.
  int countdown = m_edges[0] < n ? 3 : 2;
  for (int j = 1; countdown > 0; ++j) {
    int64_t e = squareEdge((static_cast<double>(j + 1) * q) / 17.0);
    // At least 5 bins per interval.
    e = std::max(e, static_cast<int64_t>(m_edges[at(j - 1)]) + 5);
    // Three intervals never span more than n bins, so a band fits the n-entry scratch arrays.
    if (j >= 3) {
      e = std::min(e, static_cast<int64_t>(m_edges[at(j - 3)]) + n);
    }
    if (e > std::numeric_limits<int>::max()) {
      throw InvalidArgument();
    }
    m_edges.push_back(static_cast<int>(e));
    if (e >= n) {
      --countdown;
    }
  }
  m_nbBands = static_cast<int>(m_edges.size()) - 2;
}

int NoiseEngine::bandStart(int band) const {
  if (band < 0 || band >= m_nbBands) {
    outOfBounds(band, at(m_nbBands));
  }
  return band == 0 ? 0 : m_edges[at(band - 1)];
}

int NoiseEngine::bandEnd(int band) const {
  if (band < 0 || band >= m_nbBands) {
    outOfBounds(band, at(m_nbBands));
  }
  return m_edges[at(band + 2)];
}

std::span<const float> NoiseEngine::getBandWindow(int band) const {
  if (band < 0 || band >= m_nbBands) {
    outOfBounds(band, at(m_nbBands));
  }
  return m_bandWindows[at(band)];
}

void NoiseEngine::buildWindows() {
  m_bandWindows.resize(at(m_nbBands));
  for (int b = 0; b < m_nbBands; ++b) {
    const int length = std::max(0, bandEnd(b) - bandStart(b));
    m_maxWidth = std::max(m_maxWidth, length);
    std::vector<float>& window = m_bandWindows[at(b)];
    window.assign(at(length), 0.0f);
    marlith::dsp::fft::Windows::fillHannWindow(window);
    // The outermost bands give full weight to the lowest and the highest bins, where no
    // neighbouring band overlaps them.
    if (b == 0) {
      std::fill(window.begin(), window.begin() + length / 2, 1.0f);
    } else if (b == m_nbBands - 1) {
      std::fill(window.begin() + length / 2, window.end(), 1.0f);
    }
  }
  m_norm.assign(at(m_binCount), 0.0f);
  for (int k = 0; k < m_binCount; ++k) {
    float sum = 0.0f;
    for (int b = 0; b < m_nbBands; ++b) {
      const int start = bandStart(b);
      if (start <= k && k < bandEnd(b)) {
        sum += m_bandWindows[at(b)][at(k - start)];
      }
    }
    m_norm[at(k)] = 1.0f / sum;
  }
}

float NoiseEngine::bandLevelAtBandIndex(int rank) const {
  if (rank < 0 || at(rank) >= m_members.size()) {
    outOfBounds(rank, m_members.size());
  }
  const int m = m_members[at(rank)];
  return m == -1 ? 0.0f : m_bandPower[at(m)];
}

void NoiseEngine::buildCover() {
  // Every bin in [0, coverEnd) lists the bands holding it, in band order (at most 3 for the
  // layouts in use), so that one pass over the order ranks the bins of every band. Each list
  // is padded to the longest with a band of width 0 past the real ones, and every band has one
  // spare slot after its own for the ranks past its width: every bin then takes the same
  // steps, with no branch on its band count or on its band's fill.
  m_coverEnd = 0;
  int total = 0;
  m_bandOffsets.assign(at(m_nbBands), 0);
  m_bandWidths.assign(at(m_nbBands), 0);
  for (int b = 0; b < m_nbBands; ++b) {
    const int width = std::max(0, bandEnd(b) - bandStart(b));
    m_bandWidths[at(b)] = width;
    m_bandOffsets[at(b)] = total;
    total += width + 1;
    if (width > 0) {
      m_coverEnd = std::max(m_coverEnd, bandEnd(b));
    }
  }
  m_rankedBins.assign(at(total) + 1, 0);
  m_rankShares.assign(at(total) + 1, 0.0f);
  for (int b = 0; b < m_nbBands; ++b) {
    const float lastRank = static_cast<float>(m_bandWidths[at(b)] - 1);
    for (int rank = 0; rank < m_bandWidths[at(b)]; ++rank) {
      m_rankShares[at(m_bandOffsets[at(b)] + rank)] = static_cast<float>(rank) / lastRank;
    }
  }
  m_bandCounts.assign(at(m_nbBands), 0);
  std::vector<int> coverCounts(at(m_coverEnd), 0);
  for (int b = 0; b < m_nbBands; ++b) {
    for (int k = bandStart(b); k < bandStart(b) + m_bandWidths[at(b)]; ++k) {
      ++coverCounts[at(k)];
    }
  }
  m_coverStride = 0;
  for (const int c : coverCounts) {
    m_coverStride = std::max(m_coverStride, c);
  }
  const int spare = m_nbBands;
  m_coverBands.assign(at(m_coverEnd) * at(m_coverStride), spare);
  std::fill(coverCounts.begin(), coverCounts.end(), 0);
  for (int b = 0; b < m_nbBands; ++b) {
    for (int k = bandStart(b); k < bandStart(b) + m_bandWidths[at(b)]; ++k) {
      m_coverBands[at(k) * at(m_coverStride) + at(coverCounts[at(k)]++)] = b;
    }
  }
  // The order visits the bins at random, so the cover is read at random: in bytes, where the
  // band numbers fit (every layout in use), it stays in the first-level cache.
  m_narrowCover.clear();
  if (m_coverStride == 3 && m_nbBands <= std::numeric_limits<std::uint8_t>::max()) {
    m_narrowCover.assign(m_coverBands.begin(), m_coverBands.end());
    m_coverBands.clear();
  }
  m_slotStarts.assign(at(m_nbBands) + 1, 0);
  m_slotEnds.assign(at(m_nbBands) + 1, 0);
  m_slotCursors.assign(at(m_nbBands) + 1, 0);
  m_slotBandStarts.assign(at(m_nbBands) + 1, 0);
  for (int b = 0; b < m_nbBands; ++b) {
    m_slotStarts[at(b)] = m_bandOffsets[at(b)];
    m_slotEnds[at(b)] = m_bandOffsets[at(b)] + m_bandWidths[at(b)];
    m_slotBandStarts[at(b)] = bandStart(b);
  }
  m_slotStarts[at(spare)] = total;
  m_slotEnds[at(spare)] = total;
  // The scratch of the current band is written only where no later band overwrites it: by
  // the bands wider than every band after them.
  m_keepsScratch.assign(at(m_nbBands), 0);
  int widest = 0;
  for (int b = m_nbBands - 1; b >= 0; --b) {
    if (m_bandWidths[at(b)] > widest) {
      m_keepsScratch[at(b)] = 1;
      widest = m_bandWidths[at(b)];
    }
  }
}

namespace {

// Appends every bin of the order, as its offset from the band start, to the slots of each band
// holding it; Stride is the cover's stride when fixed, 0 for the stride given at run time.
// A rank past its band's width lands in the band's spare slot, ends[b].
template <int Stride, typename Band>
void rankInto(const int* bins, int binCount, int coverEnd, const Band* cover, int stride, const int* ends,
              const int* bandStarts, int* cursors, int* ranked) {
  const int step = Stride > 0 ? Stride : stride;
  for (int i = 0; i < binCount; ++i) {
    const int k = bins[i];
    if (static_cast<unsigned>(k) >= static_cast<unsigned>(coverEnd)) {
      continue;
    }
    const Band* const held = cover + static_cast<std::ptrdiff_t>(k) * step;
    for (int j = 0; j < step; ++j) {
      const int b = held[j];
      const int slot = cursors[b]++;
      ranked[std::min(slot, ends[b])] = k - bandStarts[b];
    }
  }
}

}  // namespace

void NoiseEngine::rankBins(std::span<const int> order) {
  const int bands = m_nbBands + 1;
  std::copy_n(m_slotStarts.data(), bands, m_slotCursors.data());
  if (!m_narrowCover.empty()) {
    rankInto<3>(order.data(), m_binCount, m_coverEnd, m_narrowCover.data(), 3, m_slotEnds.data(),
                m_slotBandStarts.data(), m_slotCursors.data(), m_rankedBins.data());
  } else {
    rankInto<0>(order.data(), m_binCount, m_coverEnd, m_coverBands.data(), m_coverStride, m_slotEnds.data(),
                m_slotBandStarts.data(), m_slotCursors.data(), m_rankedBins.data());
  }
  for (int b = 0; b < m_nbBands; ++b) {
    m_bandCounts[at(b)] = m_slotCursors[at(b)] - m_slotStarts[at(b)];
  }
}

void NoiseEngine::analyzeBand(int band, std::span<const float> power, std::span<const int> order) {
  const int n = m_binCount;
  const int start = bandStart(band);
  const int end = bandEnd(band);
  const int width = end - start;

  // The band's bins in rank order as offsets from its start: ranks [0, count) hold one each,
  // the ranks above count none.
  const int* members = m_rankedBins.data() + m_bandOffsets[at(band)];
  int count = m_bandCounts[at(band)];
  if (count > width) {
    // Only an order that repeats bins gives a band more ranks than bins; the ranks past the
    // band's width then come from a scan of the whole order.
    count = 0;
    for (int i = 0; i < n; ++i) {
      const int k = order[at(i)];
      if (k >= start && k < end) {
        if (count >= n) {
          outOfBounds(count, at(n));
        }
        m_members[at(count++)] = k - start;
      }
    }
    members = m_members.data();
  }
  if (m_keepsScratch[at(band)] != 0) {
    fillScratch(start, width, power, members, count);
  }
  // The level of a rank: the power of its bin, 0 for a rank without one or a bin past the top
  // of the spectrum.
  const float* const levels = power.data();
  const auto level = [levels, members, count, start, n](int rank) {
    if (rank >= count) {
      return 0.0f;
    }
    const int k = start + members[rank];
    return k < n ? levels[k] : 0.0f;
  };

  const float median = level(toInt(static_cast<double>(static_cast<float>(width) * m_medianRank)));
  const float threshold = median * m_peakFactor;
  const float t = static_cast<float>(peakCount(width, threshold, level)) / static_cast<float>(width);

  // Weight 1 at the loudest rank, 0.5 where the relative rank x reaches the peak share t, 0 at
  // the quietest. Ranks below min(count, width) all hold a bin, and no rank above them does.
  // x rises with the rank, so the ranks below t (all of them when t is 1) come first, and each
  // run takes its one form, four ranks at a time in SSE2 lanes; then the bins are updated one
  // by one. (A band of width 1 has x = 0 / 0, which is not below t.)
  const std::span<const float> window = m_bandWindows[at(band)];
  const float* const shares = m_rankShares.data() + m_bandOffsets[at(band)];
  const int filled = std::min(count, width);
  int split = 0;
  if (t == 1.0f) {
    split = filled;
  } else {
    while (split < filled && t > shares[split]) {
      ++split;
    }
  }
  const __m128 vT = _mm_set1_ps(t);
  const __m128 vHalf = _mm_set1_ps(0.5f);
  const __m128 vOne = _mm_set1_ps(1.0f);
  const __m128 vOneMinusT = _mm_set1_ps(1.0f - t);
  alignas(16) float g[4];
  int rank = 0;
  for (; rank + 3 < split; rank += 4) {
    const __m128 x = _mm_loadu_ps(shares + rank);
    _mm_store_ps(g, _mm_sub_ps(vOne, _mm_div_ps(_mm_mul_ps(x, vHalf), vT)));
    for (int j = 0; j < 4; ++j) {
      addTonality(start, members[rank + j], g[j], window);
    }
  }
  for (; rank < split; ++rank) {
    addTonality(start, members[rank], 1.0f - (shares[rank] * 0.5f) / t, window);
  }
  for (; rank + 3 < filled; rank += 4) {
    const __m128 x = _mm_loadu_ps(shares + rank);
    const __m128 s = _mm_add_ps(_mm_div_ps(_mm_mul_ps(_mm_sub_ps(x, vT), vHalf), vOneMinusT), vHalf);
    _mm_store_ps(g, _mm_sub_ps(vOne, s));
    for (int j = 0; j < 4; ++j) {
      addTonality(start, members[rank + j], g[j], window);
    }
  }
  for (; rank < filled; ++rank) {
    addTonality(start, members[rank], 1.0f - (((shares[rank] - t) * 0.5f) / (1.0f - t) + 0.5f), window);
  }
}

void NoiseEngine::fillScratch(int start, int width, std::span<const float> power, const int* members, int count) {
  const int inside = std::clamp(m_binCount - start, 0, width);
  if (inside > 0) {
    std::copy(power.begin() + start, power.begin() + start + inside, m_bandPower.begin());
  }
  std::fill(m_bandPower.begin() + inside, m_bandPower.begin() + width, 0.0f);
  if (members != m_members.data()) {
    std::copy_n(members, count, m_members.begin());
  }
  for (int rank = count; rank < width; ++rank) {
    m_members[at(rank)] = -1;
  }
}

void NoiseEngine::addTonality(int start, int member, float g, std::span<const float> window) {
  const int k = start + member;
  if (k >= m_binCount) {
    outOfBounds(k, at(m_binCount));
  }
  m_tonality[at(k)] = g * window[at(member)] + m_tonality[at(k)];
}

void NoiseEngine::analyze(std::span<const float> power, std::span<const int> order) {
  const int n = m_binCount;
  if (power.size() != at(n)) {
    throw InvalidArgument();
  }
  if (order.size() < at(n)) {
    outOfBounds(static_cast<long long>(order.size()), order.size());
  }
  // Only tiny spectra have a first band wider than the scratch arrays.
  if (m_maxWidth > n) {
    outOfBounds(n, at(n));
  }

  std::fill(m_tonality.begin(), m_tonality.end(), 0.0f);
  rankBins(order);
  for (int b = 0; b < m_nbBands; ++b) {
    if (bandEnd(b) - bandStart(b) > 0) {
      analyzeBand(b, power, order);
    }
  }

  const float offset = (m_contrast - 1.0f) / 2.0f + 1.0f;
  for (int k = 0; k < n; ++k) {
    const float v = m_tonality[at(k)] * m_norm[at(k)];
    const float y = offset - v * m_contrast;
    m_noiseness[at(k)] = y < 0.0f ? 0.0f : (y > 1.0f ? 1.0f : y);
  }
}

void NoiseEngine::keepTonalLobes(std::span<const float> power) {
  const int n = m_binCount;
  if (power.size() != at(n)) {
    throw InvalidArgument();
  }
  const float* const p = power.data();
  float* const noiseness = m_noiseness.data();
  const auto clearLobes = [p, noiseness, n](int m) {
    for (int k = m - 1; k >= 0 && k >= m - kLobeBins && p[k] < p[k + 1]; --k) {
      noiseness[k] = 0.0f;
    }
    for (int k = m + 1; k < n && k <= m + kLobeBins && p[k] < p[k - 1]; ++k) {
      noiseness[k] = 0.0f;
    }
  };
  const auto isTonalPeak = [p, noiseness, n](int m) {
    return (m == 0 || p[m] > p[m - 1]) && (m + 1 == n || p[m] >= p[m + 1]) && noiseness[m] == 0.0f;
  };
  if (n > 0 && isTonalPeak(0)) {
    clearLobes(0);
  }
  // Inside the spectrum the three tests are taken together: about every third bin of noise is
  // a local peak, which no branch predicts, while tonal peaks are few.
  for (int m = 1; m + 1 < n; ++m) {
    const float v = p[m];
    if ((v > p[m - 1]) & (v >= p[m + 1]) & (noiseness[m] == 0.0f)) [[unlikely]] {
      clearLobes(m);
    }
  }
  if (n > 1 && isTonalPeak(n - 1)) {
    clearLobes(n - 1);
  }
}

}  // namespace vrex::fourier::noise
