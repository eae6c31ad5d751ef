#pragma once

#include <span>

#include "marlith/struct/BitSet.h"
#include "vrex/fourier/edge/ITransientEngine.h"
#include "vrex/fourier/edge/TransientPreProcessor.h"

namespace vrex::fourier::edge {

// Reports the bins of this frame's flagged bands as they are, with no two-frame confirmation;
// the engine that owns it keeps whatever memory from frame to frame it needs.
class SimpleTransientEngine final : public ITransientEngine {
 public:
  // See TransientPreProcessor for the layout and the failures.
  SimpleTransientEngine(int binCount, double sampleRate, double threshold);

  void newFrame() override { m_candidates.clearAll(); }
  marlith::structs::BitSet& getCandidates() override { return m_candidates; }
  marlith::structs::BitSet& detect() override;
  // The same behind the onset gate of TransientPreProcessor::preProcessOnsets (the one memory
  // it keeps is which bands the gate let through in the previous frame): a clean tone's skirt,
  // reached by frequency steps in every frame, and digital silence start no transient.
  marlith::structs::BitSet& detect(std::span<const float> power, std::span<const float> prevPower, int inputHop);

  const TransientPreProcessor& getPreProcessor() const { return m_preProcessor; }

 private:
  marlith::structs::BitSet m_candidates;
  TransientPreProcessor m_preProcessor;
};

}  // namespace vrex::fourier::edge
