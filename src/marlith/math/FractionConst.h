#pragma once

#include "marlith/math/Fraction.h"

namespace marlith::math {

// A Fraction that is meant to be shared as a named constant; it adds nothing to Fraction.
class FractionConst final : public Fraction {
 public:
  using Fraction::Fraction;
  explicit FractionConst(const Fraction& f) : Fraction(f) {}
};

}  // namespace marlith::math
