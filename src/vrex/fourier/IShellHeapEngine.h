#pragma once

#include <span>

#include "marlith/math/Cmplx.h"
#include "ploven/common/PlanarView.h"
#include "ploven/plugin/IProcessingInfo.h"

namespace vrex::fourier {

// The per-level phase engine of the time stretcher: gives every bin of an analysis frame an
// output phase and rotates the channel spectra to it in place.
class IShellHeapEngine {
 public:
  virtual ~IShellHeapEngine() = default;

  // Extra output delay, in samples, that the engine adds to its level.
  virtual double getOutputLatency() const = 0;
  // One analysis frame at the given input hop (samples). The channel spectra are rewritten in
  // place; the mix spectrum (the channel sum) is only read.
  virtual void process(int inputHop, std::span<const marlith::math::Cmplx> mix,
                       const ploven::common::PlanarView<marlith::math::Cmplx>& channels) = 0;
  // The half-open bin range that a band engine outputs.
  virtual void setProcessingRange(int fromBin, int toBin) = 0;
  // Allocates and initialises all per-bin state.
  virtual void startProcessing(const ploven::plugin::IProcessingInfo& info) = 0;
};

}  // namespace vrex::fourier
