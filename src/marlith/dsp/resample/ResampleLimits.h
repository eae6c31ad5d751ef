#pragma once

#include <cstddef>
#include <cstdint>

#include "marlith/math/Fraction.h"

namespace marlith::dsp::resample {

// Argument checks shared by the resamplers. Window positions, phases and table indices are
// 32-bit integers; these checks refuse, with InvalidArgument, any ratio, block size or tap
// count for which they could leave that range, so that no index computation overflows.
class ResampleLimits final {
 public:
  ResampleLimits() = delete;

  // 1.0 / ratio for a positive, finite ratio whose reciprocal is finite.
  static double stepOf(double ratio);
  static void checkBlockSize(int blockSize);
  // value as an int when it lies in [0, INT_MAX].
  static int toSize(int64_t value);
  // The length of an output array, which must fit an int.
  static int lengthOf(std::size_t size);
  // A window of length samples read at a double position advancing by step, with taps up to
  // reach samples to either side of the read position.
  static void checkReach(int length, double step, int reach);
  // The same for an integer phase in units of 1/den sample advancing by stepNum.
  static void checkReach(int length, int64_t den, int64_t stepNum, int reach);
  // whole · den + num of f, the numerator of its value over den; InvalidArgument where that
  // does not fit in 64 bits.
  static int64_t numeratorOf(const marlith::math::Fraction& f);
  // The smallest m >= n with m · ratio >= 3.0 (m · ratio in double): a kernel must span at
  // least three input samples to either side, also when it is stretched to a lower band.
  static int growHalfWidth(int n, double ratio);
};

}  // namespace marlith::dsp::resample
