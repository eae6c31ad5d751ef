#pragma once

#include <array>
#include <string>

#include "ploven/common/reflect/Type.h"

namespace ploven::plugin::param {

// The scale on which a host shows a parameter.
enum class ScaleType { LINEAR = 0, LOGARITHMIC = 1, CUBE = 2, SQUAREROOT = 3, CUBEROOT = 4, LOG_CUBEROOT = 5 };

struct ScaleTypes final {
  // A fresh array on each call, in ordinal order.
  static std::array<ScaleType, 6> values();
  // "Linear", "Logarithmic", "Cubic", "Square root", "Cube root", "Log + Cube root"; also the
  // text form.
  static std::string displayName(ScaleType scale);
  static std::string toString(ScaleType scale) { return displayName(scale); }
  // The enumeration type, with the constants' names in ordinal order.
  static const common::reflect::Type& type();
};

}  // namespace ploven::plugin::param
