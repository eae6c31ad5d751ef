#include "marlith/math/ExactRemainder.h"

#include <cmath>

namespace marlith::math {

// Out of line: the non-finite cases are rare, and the library fixes the NaN they give.
double ExactRemainder::library(double x, double y) { return std::fmod(x, y); }

}  // namespace marlith::math
