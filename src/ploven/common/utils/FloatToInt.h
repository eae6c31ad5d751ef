#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

#include "ploven/common/utils/Exceptions.h"

// The library's only conversions from floating point to integers. A plain static_cast of NaN
// or of a value outside the target range is undefined behaviour; these truncate toward zero,
// saturate at the limits of the target type and turn NaN into 0.
namespace ploven::common::utils {

template <typename Int>
constexpr Int truncateTo(double x) {
  static_assert(std::is_integral_v<Int> && std::is_signed_v<Int>);
  if (std::isnan(x)) {
    return 0;
  }
  constexpr double lowest = static_cast<double>(std::numeric_limits<Int>::min());
  // 2^(bits-1) is exact in double; anything at or above it saturates.
  constexpr double limit = -lowest;
  if (x <= lowest) {
    return std::numeric_limits<Int>::min();
  }
  if (x >= limit) {
    return std::numeric_limits<Int>::max();
  }
  return static_cast<Int>(x);
}

constexpr int32_t toInt(double x) { return truncateTo<int32_t>(x); }
constexpr int64_t toLong(double x) { return truncateTo<int64_t>(x); }

// Rounding to whole samples: (int)(x + 0.5) in double, so 0.49 gives 0, 0.5 gives 1 and
// -0.5 gives 0.
constexpr int32_t roundToInt(double x) { return toInt(x + 0.5); }
constexpr int64_t roundToLong(double x) { return toLong(x + 0.5); }

// Integer division and remainder that truncate toward zero like the hardware, but raise
// ArithmeticError on a zero divisor and wrap the one overflowing case (min / -1) instead of
// leaving it undefined.
template <typename Int>
constexpr Int divide(Int a, Int b) {
  static_assert(std::is_integral_v<Int>);
  if (b == 0) {
    throw ArithmeticError("/ by zero");
  }
  if constexpr (std::is_signed_v<Int>) {
    if (b == -1) {
      return static_cast<Int>(0u - static_cast<std::make_unsigned_t<Int>>(a));
    }
  }
  return a / b;
}

template <typename Int>
constexpr Int remainder(Int a, Int b) {
  static_assert(std::is_integral_v<Int>);
  if (b == 0) {
    throw ArithmeticError("/ by zero");
  }
  if constexpr (std::is_signed_v<Int>) {
    if (b == -1) {
      return 0;
    }
  }
  return a % b;
}

}  // namespace ploven::common::utils
