#pragma once

#include <span>

#include "marlith/struct/BitSet.h"
#include "vrex/fourier/edge/ITransientEngine.h"
#include "vrex/fourier/edge/TransientPreProcessor.h"

namespace vrex::fourier::edge {

// Confirms transients over two frames: a bin is reported only when the band rule flags it in
// this frame and flagged it in the previous one, so nothing is reported in the first frame of
// a stream and a single flagged frame is never reported.
class TransientEngine final : public ITransientEngine {
 public:
  // A band whose mix power has not grown by more than this factor since the previous frame
  // starts no transient: the first frame that holds an onset has energy that the frame before
  // lacked, while steady partials (with slow tremolo or vibrato) change their band's power by
  // far less from one hop to the next.
  static constexpr double kOnsetGrowth = 4.0;

  // See TransientPreProcessor for the layout and the failures.
  TransientEngine(int binCount, double sampleRate, double threshold);

  void newFrame() override { m_candidates.clearAll(); }
  marlith::structs::BitSet& getCandidates() override { return m_candidates; }
  // The band rule and the two-frame rule alone, every band open to flagging.
  marlith::structs::BitSet& detect() override;
  // The same, but a band that was not flagged in the previous frame is flagged only when its
  // mix power (the sum of `power` over its bins) exceeds kOnsetGrowth times the sum of
  // `prevPower`, the previous frame's. Once flagged, a band stays open while the band rule
  // keeps flagging it, so an onset is followed for as long as its frames are reached by
  // frequency steps. Steady partials are reached by frequency steps too, down the skirt that
  // the window spreads around them; without this gate a clean tone's band is flagged in most
  // frames. Both spans hold at least binCount powers; InvalidArgument otherwise.
  marlith::structs::BitSet& detect(std::span<const float> power, std::span<const float> prevPower);

  const TransientPreProcessor& getPreProcessor() const { return m_preProcessor; }

 private:
  marlith::structs::BitSet& confirm();

  marlith::structs::BitSet m_candidates;
  // What the band rule flagged in the previous frame, before confirmation.
  marlith::structs::BitSet m_previousFlags;
  // The bands flagged in the previous frame, and this frame's bands open to flagging.
  marlith::structs::BitSet m_previousBands;
  marlith::structs::BitSet m_openBands;
  TransientPreProcessor m_preProcessor;
  int m_binCount;
};

}  // namespace vrex::fourier::edge
