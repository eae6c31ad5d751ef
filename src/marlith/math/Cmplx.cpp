#include "marlith/math/Cmplx.h"

#include <bit>
#include <cmath>

#include "marlith/math/ExactRemainder.h"
#include "marlith/math/FastMath.h"
#include "ploven/common/reflect/NumberText.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::math {

namespace {

constexpr double HALF_PI = 1.5707963267948966;
constexpr double PI = 3.141592653589793;
constexpr double TWO_PI = 6.283185307179586;

// One wrap into [-pi, pi] after fmod has brought the value into (-2pi, 2pi).
double wrap(double v) {
  if (v > PI) {
    return v - TWO_PI;
  }
  if (v < -PI) {
    return v + TWO_PI;
  }
  return v;
}

// Sine on [-pi, pi]: the parabola 4t/pi - 4t|t|/pi^2, refined by y + 0.218 (y|y| - y).
// The evaluation order is part of the result.
double sineApprox(double t) {
  const double y = t * 1.2732395447351628 + (t * (-0.4052847345693511)) * std::fabs(t);
  double u = std::fabs(y) * y;
  u = u - y;
  u = u * 0.218;
  u = u + y;
  return u;
}

int32_t canonicalBits(float f) {
  return std::isnan(f) ? int32_t{0x7fc00000} : std::bit_cast<int32_t>(f);
}

}  // namespace

float Cmplx::phiApprox() const {
  return static_cast<float>(FastMath::atan2(static_cast<double>(im), static_cast<double>(re)));
}

void Cmplx::toCartesianApprox() {
  const double mag = static_cast<double>(re);
  const double ph = static_cast<double>(im);
  // The cosine is the sine of the phase advanced by pi/2.
  const double a = wrap(ExactRemainder::fmod(ph + HALF_PI, TWO_PI));
  const double b = wrap(ExactRemainder::fmod(ph, TWO_PI));
  re = static_cast<float>(sineApprox(a) * mag);
  im = static_cast<float>(sineApprox(b) * mag);
}

std::vector<Cmplx> Cmplx::newArray(int n) {
  if (n < 0) {
    throw ploven::common::utils::InvalidArgument(std::to_string(n));
  }
  return std::vector<Cmplx>(static_cast<std::size_t>(n));
}

std::vector<std::vector<Cmplx>> Cmplx::newArray(int rows, int cols) {
  if (rows < 0) {
    throw ploven::common::utils::InvalidArgument(std::to_string(rows));
  }
  std::vector<std::vector<Cmplx>> out;
  out.reserve(static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; r++) {
    out.push_back(newArray(cols));
  }
  return out;
}

bool Cmplx::equals(const Cmplx* other) const {
  if (other == this) {
    return true;
  }
  if (other == nullptr) {
    return false;
  }
  return re == other->re && im == other->im;
}

int32_t Cmplx::hashCode() const { return canonicalBits(re) ^ canonicalBits(im); }

std::string Cmplx::toString() const {
  using ploven::common::reflect::NumberText;
  return "(" + NumberText::ofFloat(re) + "," + NumberText::ofFloat(im) + ")";
}

std::ostream& operator<<(std::ostream& os, const Cmplx& c) { return os << c.toString(); }

}  // namespace marlith::math
