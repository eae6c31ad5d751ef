#pragma once

#include <span>

#include "marlith/math/Cmplx.h"
#include "ploven/common/PlanarView.h"

namespace vrex::base {

// Receives every analysis frame of an STFT engine: the channel-sum spectrum and the
// per-channel spectra, FFT size / 2 + 1 bins each. It rewrites the channel spectra in place;
// the mix is input only. Called once per frame on the engine's thread; the arrays belong to
// the engine and are reused for the next frame.
class IFourierProcessor {
 public:
  virtual ~IFourierProcessor() = default;
  virtual void process(std::span<const marlith::math::Cmplx> mix,
                       const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) = 0;
};

}  // namespace vrex::base
