#include "marlith/dsp/resample/ResampleLimits.h"

#include <cmath>
#include <limits>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace marlith::dsp::resample {

using ploven::common::utils::InvalidArgument;

namespace {

constexpr int64_t kIntMax = std::numeric_limits<int32_t>::max();

}  // namespace

double ResampleLimits::stepOf(double ratio) {
  if (!(ratio > 0.0) || !std::isfinite(ratio)) {
    throw InvalidArgument("ratio must be positive and finite");
  }
  const double step = 1.0 / ratio;
  if (!std::isfinite(step)) {
    throw InvalidArgument("ratio must be positive and finite");
  }
  return step;
}

void ResampleLimits::checkBlockSize(int blockSize) {
  if (blockSize < 1) {
    throw InvalidArgument("blockSize must be at least 1");
  }
}

int ResampleLimits::toSize(int64_t value) {
  if (value < 0 || value > kIntMax) {
    throw InvalidArgument("resampler size out of range");
  }
  return static_cast<int>(value);
}

int ResampleLimits::lengthOf(std::size_t size) {
  if (size > static_cast<std::size_t>(kIntMax)) {
    throw InvalidArgument("resampler size out of range");
  }
  return static_cast<int>(size);
}

void ResampleLimits::checkReach(int length, double step, int reach) {
  // Positions reach length + step before a fetch, and the end-of-input count looks one more
  // step ahead.
  const double highest =
      static_cast<double>(length) + 2.0 * step + static_cast<double>(reach) + 2.0;
  if (!(highest < static_cast<double>(kIntMax))) {
    throw InvalidArgument("resampler size out of range");
  }
}

void ResampleLimits::checkReach(int length, int64_t den, int64_t stepNum, int reach) {
  if (den < 1 || den > kIntMax || stepNum < 1 || stepNum > kIntMax) {
    throw InvalidArgument("resampler size out of range");
  }
  // Both factors are below 2^31 here, so the products fit in 64 bits.
  const int64_t highest = (static_cast<int64_t>(length) + reach + 3) * den + 2 * stepNum;
  if (highest > kIntMax) {
    throw InvalidArgument("resampler size out of range");
  }
}

int64_t ResampleLimits::numeratorOf(const marlith::math::Fraction& f) {
  int64_t product = 0;
  int64_t numerator = 0;
  if (__builtin_mul_overflow(f.getWhole(), f.getDen(), &product) ||
      __builtin_add_overflow(product, f.getNum(), &numerator)) {
    throw InvalidArgument("resampler size out of range");
  }
  return numerator;
}

int ResampleLimits::growHalfWidth(int n, double ratio) {
  const double target = 3.0 / ratio;
  if (!(target < static_cast<double>(kIntMax))) {
    throw InvalidArgument("resampler size out of range");
  }
  // For a tiny ratio, start close below the answer instead of counting up from n: every m
  // below target - 2 still has m · ratio < 3.0, so the result is the same.
  int64_t m = n;
  const int64_t start = ploven::common::utils::toLong(target) - 2;
  if (start > m) {
    m = start;
  }
  while (3.0 > static_cast<double>(m) * ratio) {
    ++m;
  }
  return toSize(m);
}

}  // namespace marlith::dsp::resample
