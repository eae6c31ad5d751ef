#pragma once

#include "marlith/struct/BitSet.h"
#include "vrex/fourier/edge/ITransientEngine.h"
#include "vrex/fourier/edge/TransientPreProcessor.h"

namespace vrex::fourier::edge {

// Confirms transients over two frames: a bin is reported only when the band rule flags it in
// this frame and flagged it in the previous one, so nothing is reported in the first frame of
// a stream and a single flagged frame is never reported.
class TransientEngine final : public ITransientEngine {
 public:
  // See TransientPreProcessor for the layout and the failures.
  TransientEngine(int binCount, double sampleRate, double threshold);

  void newFrame() override { m_candidates.clearAll(); }
  marlith::structs::BitSet& getCandidates() override { return m_candidates; }
  marlith::structs::BitSet& detect() override;

  const TransientPreProcessor& getPreProcessor() const { return m_preProcessor; }

 private:
  marlith::structs::BitSet m_candidates;
  // What the band rule flagged in the previous frame, before confirmation.
  marlith::structs::BitSet m_previousFlags;
  TransientPreProcessor m_preProcessor;
  int m_binCount;
};

}  // namespace vrex::fourier::edge
