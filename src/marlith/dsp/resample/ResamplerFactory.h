#pragma once

#include <memory>

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResampler.h"
#include "marlith/math/Fraction.h"

namespace marlith::dsp::resample {

// Chooses a resampler by quality: 0 sample and hold, 1 linear, 2 and up windowed sinc with
// longer kernels. The source is not owned and must outlive the resampler.
class ResamplerFactory final {
 public:
  ResamplerFactory() = delete;

  // Any ratio as a double: 0 sample and hold, 1 linear at a double position, 2 to 6 fast sinc
  // with 4, 13, 20, 40 or 80 taps a side and 64 to 4096 table points per sample.
  // InvalidArgument "quality must be between 0 and 5" for any other quality.
  static std::unique_ptr<IResampler> getResampler(IAudioSource& source, int quality,
                                                  double sampleRate, int blockSize, double ratio);

  // A rational ratio whose numerator and denominator are both below 256: 0 sample and hold,
  // 1 linear at an exact phase, 2 to 5 polyphase with 4, 13, 40 or 80 taps a side.
  // InvalidArgument "Numerator and denominator must be less than 256" (checked first), or
  // "quality must be between 0 and 5".
  static std::unique_ptr<IResampler> getResampler(IAudioSource& source,
                                                  const marlith::math::Fraction& ratio, int quality,
                                                  int blockSize);
};

}  // namespace marlith::dsp::resample
