#include "vrex/pyramid/ValleyFollower.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <limits>
#include <string>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::pyramid {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

ValleyFollower::ValleyFollower(int nbBins, int centre, int width)
    : m_nbBins(nbBins), m_centre(centre), m_width(width), m_valley(centre) {}

float ValleyFollower::at(std::span<const float> power, int i) const {
  if (i >= m_nbBins) {
    return 0.0f;
  }
  if (i < 0 || static_cast<std::size_t>(i) >= power.size()) {
    throw OutOfRange("bin " + std::to_string(i) + " of " + std::to_string(power.size()));
  }
  return power[static_cast<std::size_t>(i)];
}

void ValleyFollower::followValley(std::span<const float> power) {
  if (power.size() != static_cast<std::size_t>(m_nbBins)) {
    throw InvalidArgument();
  }
  const int h = m_width / 2;
  int v = m_valley;
  // Each step goes to the lower neighbour, and the walk never turns back, so it ends after
  // at most 2h + 1 steps.
  for (;;) {
    const float a = at(power, v - 1);
    const float b = at(power, v);
    const float c = at(power, v + 1);
    if (b < a && b <= c) {
      m_valley = leaveShallowValley(power, v);
      return;
    }
    v = c < a ? v + 1 : v - 1;
    if (std::abs(v - m_centre) > h) {
      m_valley = leaveShallowValley(power, pickNewValley(power, m_centre, m_valley));
      return;
    }
  }
}

float ValleyFollower::edgeCost(std::span<const float> power, int centre, int bin) const {
  const int h = m_width / 2;
  return at(power, bin) * (1.0f + static_cast<float>(std::abs(bin - centre)) / static_cast<float>(h));
}

int ValleyFollower::leaveShallowValley(std::span<const float> power, int valley) const {
  const int h = m_width / 2;
  if (h == 0) {
    return valley;
  }
  float loudest = 0.0f;
  int cheapest = m_centre - h;
  for (int bin = m_centre - h; bin <= m_centre + h; ++bin) {
    loudest = std::max(loudest, at(power, bin));
    if (edgeCost(power, m_centre, bin) < edgeCost(power, m_centre, cheapest)) {
      cheapest = bin;
    }
  }
  // A crossover inside a partial's lobe splits the partial between two levels, whose phases
  // for it differ, so the two parts sum to the wrong level for as long as the crossover stays.
  if (at(power, valley) > loudest * kShallowValley &&
      edgeCost(power, m_centre, cheapest) * kValleyGain < edgeCost(power, m_centre, valley)) {
    return cheapest;
  }
  return valley;
}

int ValleyFollower::pickNewValley(std::span<const float> power, int centre, int currentValley) const {
  const int h = m_width / 2;
  if (h == 0) {
    // The edge weight |d| / h has no value; the only candidate is the centre.
    return centre;
  }
  float best = std::numeric_limits<float>::infinity();
  int bestBin = centre;
  for (int d = -h; d <= h; ++d) {
    const int bin = centre + d;
    float cost = edgeCost(power, centre, bin);
    // The highest power crossed on the way from the current valley to this bin.
    float peak = 0.0f;
    for (int k = std::min(bin, currentValley); k < std::max(bin, currentValley); ++k) {
      const float p = at(power, k);
      if (p > peak) {
        peak = p;
      }
    }
    if (peak > cost) {
      cost = static_cast<float>(static_cast<double>(cost) + std::sqrt(static_cast<double>(peak - cost)));
    }
    if (cost < best) {
      best = cost;
      bestBin = bin;
    }
  }
  return bestBin;
}

}  // namespace vrex::pyramid
