/*
 * Maps a quality number to a concrete resampler, with one overload for a ratio given as a double
 * and one for an exact fraction. Both build the resampler around the caller's source and return
 * ownership of it. The same quality can mean a different algorithm or kernel length in each
 * overload, so a change to one table does not carry over to the other.
 */
#include "marlith/dsp/resample/ResamplerFactory.h"

#include "marlith/dsp/resample/FastSincResampler.h"
#include "marlith/dsp/resample/LinearResampler.h"
#include "marlith/dsp/resample/PolyphaseResampler.h"
#include "marlith/dsp/resample/SampleAndHoldResampler.h"
#include "marlith/dsp/resample/SweepableLinearResampler.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::dsp::resample {

using marlith::math::Fraction;
using ploven::common::utils::InvalidArgument;

namespace {

constexpr const char* kQualityMessage = "quality must be between 0 and 5";

}  // namespace

std::unique_ptr<IResampler> ResamplerFactory::getResampler(IAudioSource& source, int quality,
                                                           double sampleRate, int blockSize,
                                                           double ratio) {
  // Here n is a minimum: the resampler raises it when n · ratio is below 3, so 4 taps at ratio 0.5
  // become 6.
  auto fastSinc = [&](int n, double res) {
    return std::make_unique<FastSincResampler>(source, n, blockSize, sampleRate, ratio, res);
  };
  switch (quality) {
    case 0:
      return std::make_unique<SampleAndHoldResampler>(source, ratio, blockSize);
    case 1:
      return std::make_unique<SweepableLinearResampler>(source, ratio, blockSize);
    case 2:
      return fastSinc(4, 64.0);
    case 3:
      return fastSinc(13, 256.0);
    case 4:
      // Quality 4 has 20 taps a side here but 40 in the fraction overload.
      return fastSinc(20, 512.0);
    case 5:
      return fastSinc(40, 1024.0);
    case 6:
      return fastSinc(80, 4096.0);
    default:
      throw InvalidArgument(kQualityMessage);
  }
}

std::unique_ptr<IResampler> ResamplerFactory::getResampler(IAudioSource& source,
                                                           const Fraction& ratio, int quality,
                                                           int blockSize) {
  // Exact in 128 bits, so that a fraction too large for 64-bit products cannot wrap around
  // to a small numerator and pass.
  const __int128 numerator =
      static_cast<__int128>(ratio.getWhole()) * ratio.getDen() + ratio.getNum();
  // A ratio of 1 + 13/147 has numerator 160 and passes; a whole ratio of 256 is refused.
  if (numerator >= 256 || ratio.getDen() >= 256) {
    throw InvalidArgument("Numerator and denominator must be less than 256");
  }
  // Rolloff 1 applies the full narrowing: before any growth, 4 taps scale the cutoff by 2/3 and 80
  // taps by 40/41.
  auto polyphase = [&](int n) {
    return std::make_unique<PolyphaseResampler>(source, ratio, n, blockSize, 1.0f);
  };
  switch (quality) {
    case 0:
      // This resampler takes its ratio as a double, so the fraction is collapsed here, while the
      // other qualities receive it exact.
      return std::make_unique<SampleAndHoldResampler>(
          source,
          static_cast<double>(ratio.getWhole()) +
              static_cast<double>(ratio.getNum()) / static_cast<double>(ratio.getDen()),
          blockSize);
    case 1:
      return std::make_unique<LinearResampler>(source, ratio, blockSize);
    case 2:
      return polyphase(4);
    case 3:
      return polyphase(13);
    case 4:
      return polyphase(40);
    case 5:
      return polyphase(80);
    default:
      throw InvalidArgument(kQualityMessage);
  }
}

}  // namespace marlith::dsp::resample
