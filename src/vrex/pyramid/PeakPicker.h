#pragma once

#include <span>

#include "marlith/math/Cmplx.h"
#include "ploven/common/PlanarView.h"

namespace vrex::pyramid {

// Power spectra for the crossover search.
class PeakPicker final {
 public:
  PeakPicker() = delete;

  // power[k] = sum over channels (channel 0 first) of re² + im² of bin k, in float. power must
  // be exactly as long as channel 0's spectrum (invalid-argument error otherwise).
  static void fillPowerMags(const ploven::common::PlanarView<marlith::math::Cmplx>& spectra, std::span<float> power);
};

}  // namespace vrex::pyramid
