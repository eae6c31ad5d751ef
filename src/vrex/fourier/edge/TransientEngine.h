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
  static constexpr double kOnsetGrowth = TransientPreProcessor::kOnsetGrowth;

  // See TransientPreProcessor for the layout and the failures.
  TransientEngine(int binCount, double sampleRate, double threshold);

  void newFrame() override { m_candidates.clearAll(); }
  marlith::structs::BitSet& getCandidates() override { return m_candidates; }
  // The band rule and the two-frame rule alone, every band open to flagging.
  marlith::structs::BitSet& detect() override;
  // The same behind the onset gate of TransientPreProcessor::preProcessOnsets: a band opens
  // only when its mix power grows by more than kOnsetGrowth from `prevPower` to `power`, and
  // stays open while the band rule keeps flagging it and the onset can still be in the window
  // (`inputHop` is this frame's input hop); without the gate a clean tone's band is flagged in
  // most frames.
  marlith::structs::BitSet& detect(std::span<const float> power, std::span<const float> prevPower, int inputHop);

  const TransientPreProcessor& getPreProcessor() const { return m_preProcessor; }
  // After detect: the bins that the band rule flagged in the previous frame alone, neither in
  // the frame before it nor in this one, so that they were never confirmed (the first frame of
  // a stream counts for none). A transient whose onset only one frame sees well, as where the
  // input hop is half the frame, or whose low band the next frame reaches by time steps, as a
  // kick's sustained tone, is flagged so; what reports is unchanged.
  const marlith::structs::BitSet& getLoneFlags() const { return m_loneFlags; }

 private:
  marlith::structs::BitSet& confirm();

  marlith::structs::BitSet m_candidates;
  // What the band rule flagged in the previous frame, before confirmation.
  marlith::structs::BitSet m_previousFlags;
  // What the band rule flagged two frames back, and the lone flags of the last detect.
  marlith::structs::BitSet m_earlierFlags;
  marlith::structs::BitSet m_loneFlags;
  // Frames detected so far, counted up to 2.
  int m_frames = 0;
  TransientPreProcessor m_preProcessor;
  int m_binCount;
};

}  // namespace vrex::fourier::edge
