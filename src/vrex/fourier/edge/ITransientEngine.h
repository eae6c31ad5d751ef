#pragma once

#include "marlith/struct/BitSet.h"

namespace vrex::fourier::edge {

// A per-frame detector of broadband transients. The phase engine marks, while it merges, every
// bin it places by a frequency step as a candidate; the detector then reports the bins of the
// bands in which such bins dominate. The engines hold the concrete detector and call it
// directly, so nothing is dispatched through this interface on the processing path.
class ITransientEngine {
 public:
  virtual ~ITransientEngine() = default;

  // Clears the candidate set for the next frame.
  virtual void newFrame() = 0;
  // The set in which the engine marks this frame's candidates.
  virtual marlith::structs::BitSet& getCandidates() = 0;
  // Rewrites the candidate set in place into the reported bins and returns it; it stays valid
  // until the next newFrame.
  virtual marlith::structs::BitSet& detect() = 0;
};

}  // namespace vrex::fourier::edge
