#pragma once

#include "vrex/fourier/IShellHeapEngine.h"
#include "vrex/fourier/ShellHeapEngine.h"

namespace vrex::fourier {

// The heap phase engine of quality 1. It runs the same frame as ShellHeapEngine but derives
// the frequency-step weight from the ratio alone: 0 up to ratio 1 (frequency steps copy the
// analysis phase differences), 1 / ratio above it.
class ShellHeapZeroEngine final : public IShellHeapEngine {
 public:
  ShellHeapZeroEngine(double ratio, int fftSize, int overlap);

  // 0 when 1 >= ratio, else 1 / ratio (so a NaN ratio takes the division).
  static double frequencyWeightFor(double ratio) { return 1.0 >= ratio ? 0.0 : 1.0 / ratio; }

  double getOutputLatency() const override { return 0.0; }
  void process(int inputHop, std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& channels) override {
    m_engine.process(inputHop, mix, channels);
  }
  // Always fails: this engine covers the whole spectrum.
  void setProcessingRange(int fromBin, int toBin) override { m_engine.setProcessingRange(fromBin, toBin); }
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override { m_engine.startProcessing(info); }

  int getBinCount() const { return m_engine.getBinCount(); }

 private:
  ShellHeapEngine m_engine;
};

}  // namespace vrex::fourier
