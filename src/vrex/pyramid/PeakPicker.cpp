/*
 * Sums the squared magnitudes of every channel's spectrum into one power spectrum in the caller's
 * memory, checking channel count and length first so that a rejected call leaves the output
 * untouched.
 */
#include "vrex/pyramid/PeakPicker.h"

#include <cstddef>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::pyramid {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

void PeakPicker::fillPowerMags(const ploven::common::PlanarView<marlith::math::Cmplx>& spectra,
                               std::span<float> power) {
  if (spectra.channels() < 1) {
    throw OutOfRange("no channel spectrum");
  }
  const std::size_t bins = power.size();
  if (static_cast<std::size_t>(spectra.frames()) != bins) {
    throw InvalidArgument();
  }
  // Cleared first because the channel loop only adds to what is there.
  for (std::size_t k = 0; k < bins; ++k) {
    power[k] = 0.0f;
  }
  for (int c = 0; c < spectra.channels(); ++c) {
    const std::span<const marlith::math::Cmplx> spectrum = spectra.channel(c);
    for (std::size_t k = 0; k < bins; ++k) {
      const marlith::math::Cmplx& x = spectrum[k];
      power[k] = power[k] + (x.re * x.re + x.im * x.im);
    }
  }
}

}  // namespace vrex::pyramid
