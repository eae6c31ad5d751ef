#pragma once

#include <string>

namespace ploven::common::reflect {

// Decimal text of numbers in messages: the shortest digits that read back to the same value of
// the number's own width, at least one digit after the point; plain notation from 0.001 up to
// (not including) 10^7, otherwise scientific with a capital E: 4.0, 0.25, 1.0E7, 1.0E-4, NaN,
// Infinity, -Infinity.
class NumberText final {
 public:
  static std::string ofDouble(double value);
  static std::string ofFloat(float value);
};

}  // namespace ploven::common::reflect
