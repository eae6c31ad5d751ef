#pragma once

#include <span>

namespace vrex::pyramid {

// One adaptive crossover: a bin that follows a local minimum of a power spectrum within
// ±width/2 bins of its nominal bin. After every followValley the valley is at most width/2
// bins from the centre.
class ValleyFollower final {
 public:
  // nbBins = length of the power spectra followed; the valley starts at the centre.
  ValleyFollower(int nbBins, int centre, int width);

  // Walks from the current valley towards lower power until it stands in a valley; when the
  // walk leaves the window, re-picks over the whole window instead. A valley found either way
  // that is shallow (its power above kShallowValley of the window's loudest bin) gives way to
  // the window's cheapest bin when that costs less than 1 / kValleyGain of it. A power frame of
  // another length than nbBins is an invalid-argument error, raised before anything changes.
  void followValley(std::span<const float> power);

  // A valley within 30 dB of the loudest bin of its window lies on the lobe of a partial.
  static constexpr float kShallowValley = 1e-3f;
  static constexpr float kValleyGain = 4.0f;

  // The cheapest bin of centre ± width/2: power weighted up to twice at the window edges,
  // plus the square root of any peak that stands between it and currentValley. Ties keep
  // the lower bin; a width below 2 gives the centre.
  int pickNewValley(std::span<const float> power, int centre, int currentValley) const;

  // The valley, or the window's cheapest bin in its place when the valley is shallow and
  // the cheapest bin is much cheaper (see followValley).
  int leaveShallowValley(std::span<const float> power, int valley) const;

  // power[i], and 0 past the last bin; a negative index is an out-of-range error.
  float at(std::span<const float> power, int i) const;

  int getNbBins() const { return m_nbBins; }
  int getCentre() const { return m_centre; }
  int getWidth() const { return m_width; }
  int getValley() const { return m_valley; }

 private:
  // The power of `bin`, weighted up to twice at the edges of the window around `centre`.
  float edgeCost(std::span<const float> power, int centre, int bin) const;

  int m_nbBins;
  int m_centre;
  int m_width;
  int m_valley;
};

}  // namespace vrex::pyramid
