/*
 * Keeps a rational as whole + num / den. Reduction brings it to lowest terms with a positive den
 * and num in [0, den), so negative values carry their sign in whole alone. Rounding and comparison
 * lean on that form, and sums and products wrap on overflow.
 */
#include "marlith/math/Fraction.h"

#include "ploven/common/utils/FloatToInt.h"

namespace marlith::math {

using ploven::common::utils::divide;
using ploven::common::utils::remainder;

namespace {

// Two's-complement wrap-around, so that an overflow gives a defined (if meaningless) value
// instead of undefined behaviour.
int64_t add(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
int64_t mul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// The smallest int64_t has no positive counterpart and comes back unchanged.
int64_t neg(int64_t a) { return static_cast<int64_t>(0u - static_cast<uint64_t>(a)); }

}  // namespace

Fraction::Fraction(int64_t num, int64_t den)
    : m_whole(divide(num, den)), m_num(remainder(num, den)), m_den(den) {
  reduce();
}

Fraction Fraction::ofFields(int64_t whole, int64_t num, int64_t den) {
  return Fraction(whole, num, den, true);
}

// Needs den > 0. Borrows from whole to make num positive: 0 + -7/3 has p = 7, so whole becomes 0 -
// 2 - 1 = -3 and num 3 - 1 = 2. When den divides p, num ends equal to den, which basify carries
// back into whole.
void Fraction::floorNegativeNumerator() {
  const int64_t p = neg(m_num);
  m_whole = sub(sub(m_whole, divide(p, m_den)), 1);
  m_num = sub(m_den, remainder(p, m_den));
}

void Fraction::basify() {
  if (m_num >= m_den) {
    m_whole = add(m_whole, divide(m_num, m_den));
    m_num = remainder(m_num, m_den);
  }
}

void Fraction::reduce() {
  if (m_num == 0) {
    m_den = 1;
    return;
  }
  if (m_den == m_num) {
    m_whole = add(m_whole, 1);
    m_num = 0;
    m_den = 1;
    return;
  }
  if (m_den == 1) {
    m_whole = add(m_whole, m_num);
    m_num = 0;
    return;
  }
  // The sign must move to num before the floor step, which divides by a positive den.
  if (m_den < 0) {
    m_num = neg(m_num);
    m_den = neg(m_den);
  }
  if (m_num < 0) {
    floorNegativeNumerator();
  }
  if (m_num != 0 && m_den != 0) {
    int64_t a = m_num;
    int64_t b = m_den;
    // Euclid's algorithm leaves the greatest common divisor in a: 4 and 6 end with a = 2, giving
    // 2/3.
    while (b != 0) {
      const int64_t t = remainder(a, b);
      a = b;
      b = t;
    }
    if (a != 1) {
      m_num = divide(m_num, a);
      m_den = divide(m_den, a);
    }
  }
  basify();
}

void Fraction::normalize() {
  if (m_num < 0) {
    floorNegativeNumerator();
  }
  basify();
}

Fraction Fraction::inverse() const {
  // Swaps the parts of the improper fraction: 2 + 1/2 becomes 2/5. No divisor search is needed,
  // since den and whole * den + num share no factor when num and den share none.
  Fraction f(0, m_den, add(mul(m_whole, m_den), m_num), true);
  f.normalize();
  return f;
}

double Fraction::doubleValue() const {
  return static_cast<double>(m_whole) + static_cast<double>(m_num) / static_cast<double>(m_den);
}

// Nearest integer, with an exact half going down: 2 + 1/2 gives 2, 2 + 2/3 gives 3, and -3 + 1/2
// gives -3.
int64_t Fraction::longValue() const { return mul(2, m_num) > m_den ? add(m_whole, 1) : m_whole; }

int Fraction::compareTo(const Fraction& o) const {
  if (o.m_whole > m_whole) {
    return -1;
  }
  if (m_whole > o.m_whole) {
    return 1;
  }
  // With equal wholes the cross products decide: 1/2 against 2/3 compares 3 with 4 and gives -1.
  const int64_t a = mul(m_num, o.m_den);
  const int64_t b = mul(o.m_num, m_den);
  if (b > a) {
    return -1;
  }
  if (b < a) {
    return 1;
  }
  return 0;
}

// Compares fields, not values, so 2/4 and 1/2 match only once both are reduced.
bool Fraction::equals(const Fraction* other) const {
  return other != nullptr && other->m_whole == m_whole && other->m_num == m_num &&
         other->m_den == m_den;
}

int32_t Fraction::hashCode() const {
  auto fold = [](int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    return static_cast<uint32_t>(u >> 32) ^ static_cast<uint32_t>(u);
  };
  return static_cast<int32_t>(fold(m_whole) ^ fold(m_num) ^ fold(m_den));
}

std::string Fraction::toString() const {
  return std::to_string(m_whole) + "+(" + std::to_string(m_num) + "/" + std::to_string(m_den) + ")";
}

std::ostream& operator<<(std::ostream& os, const Fraction& f) { return os << f.toString(); }

}  // namespace marlith::math
