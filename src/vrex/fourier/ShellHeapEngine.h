#pragma once

#include <vector>

#include "vrex/fourier/IShellHeapEngine.h"
#include "vrex/fourier/ShellHeapCore.h"

namespace vrex::fourier {

// The heap phase engine of a single-level stretch: every bin of every frame is placed by the
// shared heap core over one persistent order of bins, sorted each frame by the previous
// frame's powers.
class ShellHeapEngine final : public IShellHeapEngine {
 public:
  // frequencyWeight w gives the frequency-step factor (1 − w) + w × ratio. Allocates nothing.
  ShellHeapEngine(double ratio, double frequencyWeight, int fftSize, int overlap);

  double getOutputLatency() const override { return 0.0; }
  void process(int inputHop, std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& channels) override;
  // Always fails: this engine covers the whole spectrum.
  void setProcessingRange(int fromBin, int toBin) override;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;

  double getFrequencyWeight() const { return m_frequencyWeight; }
  int getBinCount() const { return m_core.getBinCount(); }

 private:
  ShellHeapCore m_core;
  double m_frequencyWeight;
  // Kept from frame to frame: each sort starts from the last frame's permutation, and the
  // sort's exchanges decide the order of equal powers.
  std::vector<int> m_order;
  // The next frame's order, sorted one frame ahead by this frame's powers (the next frame's
  // previous ones) from this frame's order, as the next frame would sort it: so the sort
  // also ranks the heap's keys of this frame.
  std::vector<int> m_nextOrder;
  bool m_nextOrderSorted = false;
};

}  // namespace vrex::fourier
