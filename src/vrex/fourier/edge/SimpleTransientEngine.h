#pragma once

#include "marlith/struct/BitSet.h"
#include "vrex/fourier/edge/ITransientEngine.h"
#include "vrex/fourier/edge/TransientPreProcessor.h"

namespace vrex::fourier::edge {

// Reports the bins of this frame's flagged bands as they are; the engine that owns it keeps
// whatever memory from frame to frame it needs.
class SimpleTransientEngine final : public ITransientEngine {
 public:
  // See TransientPreProcessor for the layout and the failures.
  SimpleTransientEngine(int binCount, double sampleRate, double threshold);

  void newFrame() override { m_candidates.clearAll(); }
  marlith::structs::BitSet& getCandidates() override { return m_candidates; }
  marlith::structs::BitSet& detect() override;

  const TransientPreProcessor& getPreProcessor() const { return m_preProcessor; }

 private:
  marlith::structs::BitSet m_candidates;
  TransientPreProcessor m_preProcessor;
};

}  // namespace vrex::fourier::edge
