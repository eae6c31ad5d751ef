#pragma once

#include <array>
#include <span>

#include "marlith/math/Cmplx.h"

namespace marlith::dsp::fft {

// Window functions that work in place on the caller's arrays and keep no state. Windows are
// periodic: a window of n samples does not return to 0 at n − 1, so shifted copies at a hop
// dividing n sum to a constant. An n, m or hop that reaches past the end of an array fails
// with OutOfRange before anything is written.
class Windows final {
 public:
  Windows() = delete;

  // The cosine-sum coefficients of the Hann window; every caller passes this table.
  static constexpr std::array<float, 2> HANN_COEFFS = {0.5f, -0.25f};

  // w[i] = c0 + 2·c1·cos(2πi/n) for i < n, computed in double; entries from n on untouched.
  static void fillWindow(std::span<float> w, int n, std::span<const float> coefficients);
  static void fillHannWindow(std::span<float> w);
  static void fillHannWindow(std::span<float> w, int n);

  // A Hann window of about L / shrink samples centred in w (L = its length), zero elsewhere,
  // scaled by √shrink when scale is set. shrink must be at least 1.
  static void fillShrunkWindow(std::span<float> w, std::span<const float> coefficients, float shrink, bool scale);

  // Decimates the window in w by factor (nearest neighbour, at least 1), centres it and, with
  // scale on, multiplies it by √factor when factor is not 1.
  static void shrink(std::span<float> w, float factor, bool scale);

  // out[i] = 1 / Σ analysis·synthesis over the size / hop frames overlapping at phase i < hop.
  // A phase whose sum is not above 0.05f gets 0 and makes the result false. hop = 0 fails
  // with ArithmeticError.
  static bool fillInverseWindow(std::span<const float> analysis, std::span<const float> synthesis,
                                std::span<float> out, int size, int hop);

  // Multiplies the frame behind the spectrum X (L ≥ 2 bins) by a periodic Hann window, as the
  // three-bin convolution 0.5·X[k] − 0.25·(X[k−1] + X[k+1]); the edge bins fold in the
  // mirrored neighbour of a real signal's spectrum and keep their imaginary parts.
  static void convolveHann(std::span<math::Cmplx> X);

 private:
  // Moves w[0, m) to the middle, optionally multiplies it by gain, and zeroes the rest.
  static void centre(std::span<float> w, int m, bool applyGain, float gain);
};

}  // namespace marlith::dsp::fft
