#pragma once

#include <cstdint>
#include <ostream>
#include <string>

namespace marlith::math {

// An exact rational number whole + num/den in three signed 64-bit integers, used for
// rational resampling ratios. Construction leaves it floor-normalised and reduced: den > 0,
// 0 <= num < den, gcd(num, den) = 1, and num = 0 implies den = 1. inverse and normalize keep
// the value exact but do not reduce, so equals (a structural test) can tell forms apart.
//
// Arithmetic wraps on 64-bit overflow instead of trapping: products of numerators and
// denominators are expected to fit. A division by zero raises ArithmeticError.
class Fraction {
 public:
  // num / den; fails with ArithmeticError when den is 0.
  Fraction(int64_t num, int64_t den);

  // The three fields as given, neither normalised nor reduced; reduce or normalize bring such
  // a value into form.
  static Fraction ofFields(int64_t whole, int64_t num, int64_t den);

  int64_t getWhole() const { return m_whole; }
  int64_t getNum() const { return m_num; }
  int64_t getDen() const { return m_den; }

  // Brings the fields into the reduced floor-normalised form.
  void reduce();
  // Floor normalisation without reduction; the sign of den is kept.
  void normalize();
  // 1 / value, normalised but not reduced; a negative value keeps a negative denominator.
  // Fails with ArithmeticError for 0.
  Fraction inverse() const;

  double doubleValue() const;
  // Rounded to nearest, an exact half rounding down.
  int64_t longValue() const;
  // -1, 0 or 1; meaningful for floor-normalised operands.
  int compareTo(const Fraction& o) const;
  // Structural: equal whole, num and den. false for an absent other.
  bool equals(const Fraction* other) const;
  int32_t hashCode() const;
  // whole + "+(" + num + "/" + den + ")", e.g. 2+(1/3).
  std::string toString() const;
  Fraction clone() const { return *this; }

  bool operator==(const Fraction& other) const { return equals(&other); }

 private:
  Fraction(int64_t whole, int64_t num, int64_t den, bool /*raw*/)
      : m_whole(whole), m_num(num), m_den(den) {}

  // Moves a negative numerator into the whole part: whole + num/den with num < 0 becomes
  // (whole - p/den - 1) + (den - p%den)/den for p = -num.
  void floorNegativeNumerator();
  // Moves whole multiples of den out of a numerator that is not below den.
  void basify();

  int64_t m_whole;
  int64_t m_num;
  int64_t m_den;
};

std::ostream& operator<<(std::ostream& os, const Fraction& f);

}  // namespace marlith::math
