#pragma once

#include "vrex/fourier/IShellHeapEngine.h"
#include "vrex/fourier/ShellHeapBandCore.h"

namespace vrex::fourier {

// The phase engine of a pyramid level at qualities 3 to 5 without transient handling: the heap
// core over the previous frame's power order, then the level's noiseness-weighted gains (and,
// at qualities 4 and 5 while lengthening, random phases for noisy bins) on its own bins, with
// every bin outside them zeroed.
class ShellHeapNoiseEngine final : public IShellHeapEngine {
 public:
  // The gains come from the tables of the quality (3 to 5, else OutOfRange) for this level and
  // ratio. Allocates nothing.
  ShellHeapNoiseEngine(double ratio, double frequencyWeight, int fftSize, int overlap, bool randomize,
                       int minAnchorFrames, int level, int quality);

  double getOutputLatency() const override { return 0.0; }
  void process(int inputHop, std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& channels) override;
  void setProcessingRange(int fromBin, int toBin) override { m_band.setProcessingRange(fromBin, toBin); }
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override { m_band.startProcessing(info); }

  const ShellHeapBandCore& band() const { return m_band; }
  int getBinCount() const { return m_band.core().getBinCount(); }

 private:
  ShellHeapBandCore m_band;
};

}  // namespace vrex::fourier
