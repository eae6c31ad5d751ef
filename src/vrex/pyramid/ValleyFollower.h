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
  // walk leaves the window, re-picks over the whole window instead. A power frame of another
  // length than nbBins is an invalid-argument error, raised before anything changes.
  void followValley(std::span<const float> power);

  // The cheapest bin of centre ± width/2: power weighted up to twice at the window edges,
  // plus the square root of any peak that stands between it and currentValley. Ties keep
  // the lower bin; a width below 2 gives the centre.
  int pickNewValley(std::span<const float> power, int centre, int currentValley) const;

  // power[i], and 0 past the last bin; a negative index is an out-of-range error.
  float at(std::span<const float> power, int i) const;

  int getNbBins() const { return m_nbBins; }
  int getCentre() const { return m_centre; }
  int getWidth() const { return m_width; }
  int getValley() const { return m_valley; }

 private:
  int m_nbBins;
  int m_centre;
  int m_width;
  int m_valley;
};

}  // namespace vrex::pyramid
