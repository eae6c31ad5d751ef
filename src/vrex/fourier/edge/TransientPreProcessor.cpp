/*
 * Groups spectrum bins into overlapping bands and turns scattered candidate bins into whole bands
 * that count as transient. The constructor fixes the layout, and each preprocessing form then ends
 * in one shared step that counts candidates per band and rewrites the caller's set. That step
 * leaves its flagged bands behind as state, which the later joining of grown bands reads, so
 * joining has to follow a preprocessing call on the same frame. The onset form also carries its
 * own band memory and ages from call to call, so its frames must arrive in order.
 */
#include "vrex/fourier/edge/TransientPreProcessor.h"

#include <algorithm>
#include <cstddef>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::fourier::edge {

namespace {

// Edges 0 = e0 < e1 < ... < binCount: each next edge at least twice the current index and at
// least 1000 Hz plus one bin above it.
std::vector<int> bandEdges(int binCount, double sampleRate) {
  using ploven::common::utils::toInt;
  std::vector<int> edges{0};
  if (binCount <= 0) {
    return edges;
  }
  const int fftSize = 2 * (binCount - 1);
  const double size = static_cast<double>(fftSize);
  // The min makes the last edge exactly binCount, which ends the loop and may cut the last
  // interval short. For 513 bins at 44100 Hz the edges are 0, 24, 48, 96, 192, 384, 513: the 1000
  // Hz step sets the first, doubling the later ones.
  while (edges.back() < binCount) {
    const int e = edges.back();
    const double de = static_cast<double>(e);
    const int doubled = toInt(2.0 * de + 0.5);
    const int plusKhz = toInt((de * sampleRate / size + 1000.0) * size / sampleRate + 1.0);
    const int next = std::min(binCount, std::max(doubled, plusKhz));
    // With one bin (an FFT of size 0), or a sample rate that is negative, NaN or infinite,
    // the edges stop rising and the layout would never end.
    if (next <= e) {
      throw ploven::common::utils::InvalidArgument("transient bands need rising edges");
    }
    edges.push_back(next);
  }
  return edges;
}

}  // namespace

TransientPreProcessor::TransientPreProcessor(int binCount, double sampleRate, double threshold)
    : m_threshold(threshold), m_binCount(binCount) {
  const std::vector<int> edges = bandEdges(binCount, sampleRate);
  // A band needs two intervals, so n edges give n - 2 bands: the seven edges 0, 24, 48, 96, 192,
  // 384, 513 give five, from [0, 48) to [192, 513). An empty spectrum has one edge and gives -1,
  // rejected below. Zero bands is legal, when the first interval already covers every bin;
  // preprocessing then just clears the set.
  m_bandCount = static_cast<int>(edges.size()) - 2;
  if (m_bandCount < 0) {
    throw ploven::common::utils::InvalidArgument("negative transient band count");
  }
  const auto bands = static_cast<std::size_t>(m_bandCount);
  m_bandStart.resize(bands);
  m_bandEnd.resize(bands);
  // Band b spans the two intervals from edge b to edge b + 2.
  for (std::size_t b = 0; b < bands; ++b) {
    m_bandStart[b] = edges[b];
    m_bandEnd[b] = edges[b + 2];
  }
  m_flaggedBands = marlith::structs::BitSet(m_bandCount);
  m_onsetBands = marlith::structs::BitSet(m_bandCount);
  m_openBands = marlith::structs::BitSet(m_bandCount);
  m_openSamples.assign(bands, 0);
}

int TransientPreProcessor::getBandStart(int band) const {
  if (band < 0 || band >= m_bandCount) {
    throw ploven::common::utils::OutOfRange("band index out of range");
  }
  return m_bandStart[static_cast<std::size_t>(band)];
}

// The end is exclusive, and it is also the start of band + 2 where that band exists, so
// neighbouring bands share one interval.
int TransientPreProcessor::getBandEnd(int band) const {
  if (band < 0 || band >= m_bandCount) {
    throw ploven::common::utils::OutOfRange("band index out of range");
  }
  return m_bandEnd[static_cast<std::size_t>(band)];
}

void TransientPreProcessor::preProcess(marlith::structs::BitSet& bins) { flagBands(bins, nullptr); }

void TransientPreProcessor::preProcess(marlith::structs::BitSet& bins, const marlith::structs::BitSet& allowedBands) {
  flagBands(bins, &allowedBands);
}

void TransientPreProcessor::preProcessOnsets(marlith::structs::BitSet& bins, std::span<const float> power,
                                             std::span<const float> prevPower, int inputHop) {
  const auto n = static_cast<std::size_t>(m_binCount);
  if (power.size() < n || prevPower.size() < n) {
    throw ploven::common::utils::InvalidArgument("fewer powers than bins");
  }
  // An onset stays in the analysis window for less than an FFT size of input.
  const long long windowSamples = 2LL * (m_binCount - 1);
  m_openBands.clearAll();
  for (int b = 0; b < m_bandCount; ++b) {
    long long& open = m_openSamples[static_cast<std::size_t>(b)];
    // The age is read only for a band flagged by the previous onset call, and such a band was open
    // then, so its age was reset or advanced in that call; stale ages of other bands do no harm.
    // With an FFT size of 1024 and hops of 256, a band opened at age 0 stays open at 256, 512 and
    // 768, then has to pass the growth test again.
    if (m_onsetBands.test(b) && open + inputHop < windowSamples) {
      open += inputHop;
      m_openBands.set(b);
      continue;
    }
    double now = 0.0;
    double before = 0.0;
    for (int k = m_bandStart[static_cast<std::size_t>(b)]; k < m_bandEnd[static_cast<std::size_t>(b)]; ++k) {
      now += static_cast<double>(power[static_cast<std::size_t>(k)]);
      before += static_cast<double>(prevPower[static_cast<std::size_t>(k)]);
    }
    // Strictly greater, so a silent band (0 against 0) stays shut, while any power after silence
    // opens it.
    if (now > kOnsetGrowth * before) {
      open = 0;
      m_openBands.set(b);
    }
  }
  // Being open is not enough to be remembered: a band that opens but holds too few candidates is
  // not flagged, and needs fresh growth on the next call.
  flagBands(bins, &m_openBands);
  // Same size, so the copy reuses the words it has.
  m_onsetBands = m_flaggedBands;
}

// Checks neither the band nor the span length, so callers must do so first, as the two callers
// here do.
double TransientPreProcessor::bandPower(std::span<const float> power, int band) const {
  double sum = 0.0;
  for (int k = m_bandStart[static_cast<std::size_t>(band)]; k < m_bandEnd[static_cast<std::size_t>(band)]; ++k) {
    sum += static_cast<double>(power[static_cast<std::size_t>(k)]);
  }
  return sum;
}

void TransientPreProcessor::bandPowers(std::span<const float> power, std::span<double> bandPowers) const {
  if (power.size() < static_cast<std::size_t>(m_binCount) ||
      bandPowers.size() < static_cast<std::size_t>(m_bandCount)) {
    throw ploven::common::utils::InvalidArgument("fewer powers than bins or bands");
  }
  for (int b = 0; b < m_bandCount; ++b) {
    bandPowers[static_cast<std::size_t>(b)] = bandPower(power, b);
  }
}

void TransientPreProcessor::joinGrownBands(marlith::structs::BitSet& bins, const marlith::structs::BitSet& candidates,
                                           std::span<const float> power, std::span<const double> baseline,
                                           double growth, std::span<const int> excusedBins) const {
  if (power.size() < static_cast<std::size_t>(m_binCount) || baseline.size() < static_cast<std::size_t>(m_bandCount)) {
    throw ploven::common::utils::InvalidArgument("fewer powers than bins or bands");
  }
  const bool excuses = !excusedBins.empty();
  if (excuses) {
    if (excusedBins.size() < static_cast<std::size_t>(m_bandCount)) {
      throw ploven::common::utils::InvalidArgument("fewer excused counts than bands");
    }
    // All counts are checked before the joining loop starts, so a bad one cannot leave the
    // caller's set half extended.
    for (int b = 0; b < m_bandCount; ++b) {
      const auto i = static_cast<std::size_t>(b);
      if (excusedBins[i] < 0 || excusedBins[i] > m_bandEnd[i] - m_bandStart[i]) {
        throw ploven::common::utils::InvalidArgument("excused bins out of range");
      }
    }
  }
  for (int b = 0; b < m_bandCount; ++b) {
    const int start = m_bandStart[static_cast<std::size_t>(b)];
    const int end = m_bandEnd[static_cast<std::size_t>(b)];
    const int excused = excuses ? excusedBins[static_cast<std::size_t>(b)] : 0;
    // With a threshold of 0.5, a band of 24 bins with 8 excused needs more than 8 candidates
    // instead of more than 12. Candidates are still counted over the full band.
    const double share = static_cast<double>(end - start - excused) * m_threshold;
    if (m_flaggedBands.test(b) || !(static_cast<double>(candidates.count(start, end)) > share)) {
      continue;
    }
    // Candidates come from a separate set because this fills whole bands: counting in the set
    // being written would let one joined band push its overlapping neighbour over the share.
    if (bandPower(power, b) > growth * baseline[static_cast<std::size_t>(b)]) {
      bins.setRange(start, end);
    }
  }
}

// A null allowedBands leaves every band open to flagging.
void TransientPreProcessor::flagBands(marlith::structs::BitSet& bins, const marlith::structs::BitSet* allowedBands) {
  m_flaggedBands.clearAll();
  for (int b = 0; b < m_bandCount; ++b) {
    if (allowedBands != nullptr && !allowedBands->test(b)) {
      continue;
    }
    const int start = m_bandStart[static_cast<std::size_t>(b)];
    const int end = m_bandEnd[static_cast<std::size_t>(b)];
    const int count = bins.count(start, end);
    // Strict comparison: at a threshold of 0.5 a band of 48 bins is flagged by 25 candidates, not
    // by 24.
    if (static_cast<double>(count) > static_cast<double>(end - start) * m_threshold) {
      m_flaggedBands.set(b);
    }
  }
  // Rewriting waits until every band is counted, since a filled band would add bins to the count
  // of the next one. Clearing first drops the candidates that lie in no flagged band.
  bins.clearAll();
  for (int b = m_flaggedBands.nextSetBit(0); b >= 0; b = m_flaggedBands.nextSetBit(b + 1)) {
    bins.setRange(m_bandStart[static_cast<std::size_t>(b)], m_bandEnd[static_cast<std::size_t>(b)]);
  }
}

}  // namespace vrex::fourier::edge
