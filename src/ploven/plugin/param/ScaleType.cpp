/*
 * Supplies the list, the display texts and the reflected type of ScaleType. A new constant has to
 * be added to all three, in the same order.
 */
#include "ploven/plugin/param/ScaleType.h"

namespace ploven::plugin::param {

std::array<ScaleType, 6> ScaleTypes::values() {
  return {ScaleType::LINEAR,   ScaleType::LOGARITHMIC, ScaleType::CUBE,
          ScaleType::SQUAREROOT, ScaleType::CUBEROOT,  ScaleType::LOG_CUBEROOT};
}

std::string ScaleTypes::displayName(ScaleType scale) {
  switch (scale) {
    case ScaleType::LINEAR:
      return "Linear";
    case ScaleType::LOGARITHMIC:
      return "Logarithmic";
    case ScaleType::CUBE:
      return "Cubic";
    case ScaleType::SQUAREROOT:
      return "Square root";
    case ScaleType::CUBEROOT:
      return "Cube root";
    case ScaleType::LOG_CUBEROOT:
      return "Log + Cube root";
  }
  // Reached only by a value outside the enumerators, such as 6 cast to ScaleType.
  return "";
}

const common::reflect::Type& ScaleTypes::type() {
  // A name's place in the list is its ordinal, so CUBE must stay third to match its number 2.
  static const common::reflect::Type& t = common::reflect::Type::newEnumeration(
      "ploven::plugin::param::ScaleType",
      {"LINEAR", "LOGARITHMIC", "CUBE", "SQUAREROOT", "CUBEROOT", "LOG_CUBEROOT"});
  return t;
}

}  // namespace ploven::plugin::param
