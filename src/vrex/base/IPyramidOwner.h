#pragma once

#include <span>

#include "marlith/math/Cmplx.h"
#include "ploven/common/PlanarView.h"

namespace vrex::base {

// The engine that drives a band pyramid. The pyramid hands it every analysis frame of every
// level, all frames of level 0 first, then level 1, and so on within a chunk; the owner
// rewrites the channel spectra in place (the mix is input only) and may ask the pyramid for
// that level's current input hop meanwhile.
class IPyramidOwner {
 public:
  virtual ~IPyramidOwner() = default;
  virtual void process(int level, std::span<const marlith::math::Cmplx> mix,
                       const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) = 0;
};

}  // namespace vrex::base
