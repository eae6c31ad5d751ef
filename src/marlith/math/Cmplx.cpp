#include "marlith/math/Cmplx.h"

#include <bit>
#include <cmath>

#include "ploven/common/reflect/NumberText.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::math {

namespace {

int32_t canonicalBits(float f) {
  return std::isnan(f) ? int32_t{0x7fc00000} : std::bit_cast<int32_t>(f);
}

}  // namespace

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
  // Appending to one string: GCC 12 misreads the inlined insert of "(" + string&& as an
  // overlapping copy (-Wrestrict) in optimised builds.
  std::string text = "(";
  text += NumberText::ofFloat(re);
  text += ',';
  text += NumberText::ofFloat(im);
  text += ')';
  return text;
}

std::ostream& operator<<(std::ostream& os, const Cmplx& c) { return os << c.toString(); }

}  // namespace marlith::math
