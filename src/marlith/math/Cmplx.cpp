/*
 * Takes phases of complex values in bulk and supplies the allocation, comparison, hashing and text
 * form of a single value. The bulk path steps down from wide lanes to SSE2 pairs to a scalar call,
 * with one index carried through all three so that each value is handled once.
 */
#include "marlith/math/Cmplx.h"

#include <bit>
#include <cmath>

#include "marlith/math/FastMathLanes.h"
#include "marlith/math/Lanes.h"
#include "marlith/math/WideLanes.h"
#include "ploven/common/reflect/NumberText.h"
#include "ploven/common/utils/Exceptions.h"

namespace marlith::math {

namespace {

// Collapses all NaN payloads and signs to one pattern, so the hash doesn't depend on which NaN a
// part holds.
int32_t canonicalBits(float f) {
  return std::isnan(f) ? int32_t{0x7fc00000} : std::bit_cast<int32_t>(f);
}

}  // namespace

void Cmplx::phasesApprox(std::span<const Cmplx> x, std::span<float> phase) {
  const std::size_t n = x.size();
  if (phase.size() < n) {
    throw ploven::common::utils::OutOfRange("fewer phases than values");
  }
  std::size_t k = 0;
  if (WideLanes::available()) {
    // The wide path takes whole groups of four: with n = 11 it covers 0 to 7, the pair loop 8 and
    // 9, the scalar loop 10.
    k = n - n % 4;
    WideLanes::phases(&x.data()->re, phase.data(), k);
  }
  for (; k + 1 < n; k += 2) {
    // (re0, im0, re1, im1) to (re0, re1, im0, im1), then widened: exact.
    const __m128 pair = _mm_loadu_ps(&x[k].re);
    const __m128 parts = _mm_shuffle_ps(pair, pair, _MM_SHUFFLE(3, 1, 2, 0));
    const __m128d re = _mm_cvtps_pd(parts);
    const __m128d im = _mm_cvtps_pd(_mm_movehl_ps(parts, parts));
    const __m128 angle = _mm_cvtpd_ps(FastMathLanes::atan2(im, re));
    // Only the low two floats hold angles, so storing just those keeps the write within phase.
    _mm_storel_pi(reinterpret_cast<__m64*>(&phase[k]), angle);
  }
  for (; k < n; ++k) {
    phase[k] = x[k].phiApprox();
  }
}

std::vector<Cmplx> Cmplx::newArray(int n) {
  if (n < 0) {
    throw ploven::common::utils::InvalidArgument(std::to_string(n));
  }
  return std::vector<Cmplx>(static_cast<std::size_t>(n));
}

std::vector<std::vector<Cmplx>> Cmplx::newArray(int rows, int cols) {
  // Checked before the cast to size_t, which would turn a negative count into a huge one.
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
  // Identity comes first, so a value with a NaN part still equals itself.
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
