/*
 * Checks a number held as whole + num/den, where a constructed value has its whole part rounded
 * down, 0 <= num < den and no common divisor. Expected results are compared field by field, or by
 * cross-multiplying numerators in 128 bits where only the value matters. Raw field triples made
 * with ofFields skip the constructor's clean-up, so reduce and normalize can be tried on forms it
 * would not leave behind. The remaining tests cover rounding, ordering, hashing and wrap-around at
 * the limits of int64_t.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <numeric>
#include <sstream>

#include "marlith/math/Fraction.h"
#include "marlith/math/FractionConst.h"
#include "ploven/common/utils/Exceptions.h"

using marlith::math::Fraction;
using marlith::math::FractionConst;
using ploven::common::utils::ArithmeticError;

namespace {

struct Fields {
  int64_t whole;
  int64_t num;
  int64_t den;
};

// The three checks are non-fatal, so one wrong field still lets the others report, each with the
// whole fraction printed.
void expectFields(const Fraction& f, Fields e) {
  EXPECT_EQ(f.getWhole(), e.whole) << f;
  EXPECT_EQ(f.getNum(), e.num) << f;
  EXPECT_EQ(f.getDen(), e.den) << f;
}

// The value over den, exact in 128 bits: (whole · den + num) / den.
__int128 numeratorOf(const Fraction& f) {
  // The cast must apply before the multiplication; a 64-bit product could already have overflowed.
  // For -4+(1/2) this gives -4 · 2 + 1 = -7.
  return static_cast<__int128>(f.getWhole()) * f.getDen() + f.getNum();
}

}  // namespace

TEST(Fraction, ConstructionIsFloorNormalisedAndReduced) {
  struct Case {
    int64_t num, den;
    Fields expected;
    const char* text;
  };
  // The whole part is the floor, not the truncated quotient: -7/2 is -3.5, so whole is -4 and the
  // rest is -7 + 8 = 1 over 2. 9/-6 becomes -3/2 and then -2+(1/2).
  const Case cases[] = {
      {7, 3, {2, 1, 3}, "2+(1/3)"},
      {6, 4, {1, 1, 2}, "1+(1/2)"},
      {4, 4, {1, 0, 1}, "1+(0/1)"},
      {0, 5, {0, 0, 1}, "0+(0/1)"},
      {-7, 2, {-4, 1, 2}, "-4+(1/2)"},
      {1, -2, {-1, 1, 2}, "-1+(1/2)"},
      {9, -6, {-2, 1, 2}, "-2+(1/2)"},
      {-9, -6, {1, 1, 2}, "1+(1/2)"},
      {441, 480, {0, 147, 160}, "0+(147/160)"},
      {-6, 3, {-2, 0, 1}, "-2+(0/1)"},
      {5, 1, {5, 0, 1}, "5+(0/1)"},
  };
  for (const Case& c : cases) {
    const Fraction f(c.num, c.den);
    expectFields(f, c.expected);
    EXPECT_EQ(f.toString(), c.text);
  }
}

// Against an independent model: the value is kept exactly and the form is the canonical one.
TEST(Fraction, AnyConstructionKeepsTheExactValueInCanonicalForm) {
  for (int64_t num = -40; num <= 40; ++num) {
    for (int64_t den = -13; den <= 13; ++den) {
      if (den == 0) {
        continue;
      }
      const Fraction f(num, den);
      EXPECT_GT(f.getDen(), 0);
      EXPECT_GE(f.getNum(), 0);
      EXPECT_LT(f.getNum(), f.getDen());
      // gcd(0, den) is den, so for a zero numerator this already demands den = 1.
      EXPECT_EQ(std::gcd(f.getNum(), f.getDen()), 1) << f;
      if (f.getNum() == 0) {
        EXPECT_EQ(f.getDen(), 1);
      }
      // Cross-multiplication avoids division and holds for negative den too: 1/-2 is stored as
      // -1+(1/2) with numerator -1, and -1 · -2 equals 1 · 2.
      EXPECT_EQ(numeratorOf(f) * den, static_cast<__int128>(num) * f.getDen()) << num << "/" << den;
    }
  }
}

TEST(Fraction, DivisionByZeroIsAnArithmeticError) {
  EXPECT_THROW(Fraction(3, 0), ArithmeticError);
  EXPECT_THROW(Fraction(0, 0), ArithmeticError);
  // Zero is a valid value, but its inverse would need a zero denominator.
  EXPECT_THROW(Fraction(0, 1).inverse(), ArithmeticError);
}

TEST(Fraction, InverseIsExactAndNotReduced) {
  expectFields(Fraction(3, 2).inverse(), {0, 2, 3});
  // 147/160 turns into 160/147, which splits into 1 and 13/147.
  expectFields(Fraction(147, 160).inverse(), {1, 13, 147});
  expectFields(Fraction(1, 4).inverse(), {4, 0, 1});
  expectFields(Fraction(5, 1).inverse(), {0, 1, 5});
  // A negative value keeps a negative denominator: 2/-7 is 1 / -3.5.
  const Fraction negative = Fraction(-7, 2).inverse();
  expectFields(negative, {0, 2, -7});
  EXPECT_DOUBLE_EQ(negative.doubleValue(), 1.0 / -3.5);
  // Same value as the constructed form, different fields: equality is structural.
  const Fraction constructed(-2, 7);
  // The inverse is 2/-7 and the constructed value is -1+(5/7), that is -2/7; both products are 14.
  EXPECT_EQ(numeratorOf(negative) * constructed.getDen(),
            numeratorOf(constructed) * negative.getDen());
  EXPECT_FALSE(negative.equals(&constructed));

  for (int64_t num = 1; num <= 30; ++num) {
    for (int64_t den = 1; den <= 30; ++den) {
      const Fraction f(num, den);
      const Fraction inv = f.inverse();
      // A value times its inverse is 1, so the product of the numerators must equal the product of
      // the denominators.
      EXPECT_EQ(numeratorOf(inv) * numeratorOf(f), static_cast<__int128>(inv.getDen()) * f.getDen())
          << f;
      // Since f is stored reduced, swapping its numerator and denominator leaves nothing to
      // cancel: 6/4 is held as 3/2, and its inverse 2/3 equals Fraction(4, 6).
      const Fraction canonical(den, num);
      EXPECT_TRUE(inv.equals(&canonical)) << f << ": the inverse of a positive value is canonical";
    }
  }
}

TEST(Fraction, ReduceAndNormalizeOnRawFields) {
  struct Case {
    Fields in;
    Fields reduced;
  };
  const Case cases[] = {
      {{2, 0, 0}, {2, 0, 1}},     // a zero numerator never divides
      {{1, 3, 3}, {2, 0, 1}},     // den = num
      {{-1, -3, -3}, {0, 0, 1}},  // den = num, both negative
      {{1, 5, 1}, {6, 0, 1}},     // den = 1
      {{0, 6, 4}, {1, 1, 2}},     // reduce, then basify
      {{0, 12, 4}, {3, 0, 1}},
      {{3, -1, 4}, {2, 3, 4}},  // negative numerator borrows from the whole part
      {{0, -8, 4}, {-2, 0, 1}},
      {{0, 3, -6}, {-1, 1, 2}},  // negative denominator
  };
  for (const Case& c : cases) {
    Fraction f = Fraction::ofFields(c.in.whole, c.in.num, c.in.den);
    f.reduce();
    expectFields(f, c.reduced);
  }
  // normalize neither reduces nor touches the sign of den.
  Fraction unreduced = Fraction::ofFields(0, 6, 4);
  // 6/4 moves one whole out and leaves 2/4, although 2 and 4 still share a divisor.
  unreduced.normalize();
  expectFields(unreduced, {1, 2, 4});
  Fraction borrowed = Fraction::ofFields(0, -1, 4);
  borrowed.normalize();
  expectFields(borrowed, {-1, 3, 4});
  Fraction keptSign = Fraction::ofFields(0, 2, -7);
  keptSign.normalize();
  expectFields(keptSign, {0, 2, -7});

  // Unlike the {2, 0, 0} row above, a non-zero numerator over zero has no value. Each method gets
  // a fresh object, so the first failure cannot influence the second check.
  for (Fields zeroDen : {Fields{0, 5, 0}, Fields{0, -5, 0}}) {
    Fraction f = Fraction::ofFields(zeroDen.whole, zeroDen.num, zeroDen.den);
    EXPECT_THROW(f.reduce(), ArithmeticError);
    Fraction g = Fraction::ofFields(zeroDen.whole, zeroDen.num, zeroDen.den);
    EXPECT_THROW(g.normalize(), ArithmeticError);
  }
}

TEST(Fraction, ConversionsAndComparison) {
  // Rounding goes to the nearest integer, and only a fraction above one half moves up from the
  // whole part: 2+(1/2) stays 2, while 2+(2/3) gives 3.
  EXPECT_EQ(Fraction(5, 2).longValue(), 2);  // an exact half rounds down
  EXPECT_EQ(Fraction(8, 3).longValue(), 3);
  EXPECT_EQ(Fraction(7, 3).longValue(), 2);
  EXPECT_EQ(Fraction(-7, 2).longValue(), -4);  // -3.5 is -4 + 1/2, rounds down to -4
  EXPECT_EQ(Fraction(-7, 2).doubleValue(), -3.5);
  EXPECT_EQ(Fraction(441, 480).doubleValue(), 441.0 / 480.0);

  // Equal whole parts leave the decision to the fractions: 1/3 is below 1/2.
  EXPECT_EQ(Fraction(4, 3).compareTo(Fraction(3, 2)), -1);
  EXPECT_EQ(Fraction(3, 2).compareTo(Fraction(4, 3)), 1);
  EXPECT_EQ(Fraction(6, 4).compareTo(Fraction(3, 2)), 0);
  // Here the whole parts decide, -1 against 0, even though the fraction 1/2 is larger than 1/3.
  EXPECT_EQ(Fraction(-1, 2).compareTo(Fraction(1, 3)), -1);
  EXPECT_EQ(Fraction(7, 2).compareTo(Fraction(10, 3)), 1);
}

TEST(Fraction, EqualityHashAndText) {
  const Fraction a(6, 4);
  const Fraction b(3, 2);
  EXPECT_TRUE(a.equals(&b));
  EXPECT_TRUE(a == b);
  EXPECT_FALSE(a.equals(nullptr));
  EXPECT_FALSE(a == Fraction(5, 4));
  EXPECT_EQ(a.hashCode(), b.hashCode());
  EXPECT_TRUE(a.clone().equals(&a));

  // Six 32-bit words folded by XOR: (1 ^ 2) ^ (0 ^ 3) ^ (0 ^ 5).
  EXPECT_EQ(Fraction::ofFields((int64_t{1} << 32) | 2, 3, 5).hashCode(), 1 ^ 2 ^ 3 ^ 5);
  // Both halves of -1 are all ones and cancel under XOR, which leaves only the denominator's 1.
  EXPECT_EQ(Fraction::ofFields(-1, 0, 1).hashCode(), 0 ^ 1);

  const FractionConst constant(7, 3);
  const Fraction same(7, 3);
  EXPECT_TRUE(constant.equals(&same));
  std::ostringstream os;
  os << constant;
  EXPECT_EQ(os.str(), "2+(1/3)");
}

// Overflow wraps like two's-complement arithmetic instead of being undefined (the sanitizer
// build checks that nothing here overflows a signed integer).
TEST(Fraction, OverflowWrapsWithoutUndefinedBehaviour) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The true quotient 2^63 is one above kMax and wraps to kMin.
  expectFields(Fraction(kMin, -1), {kMin, 0, 1});
  expectFields(Fraction(kMin, 1), {kMin, 0, 1});
  // kMin leaves a remainder of -2 when divided by 3. Rounding down takes one more from the
  // truncated quotient and turns the remainder into 3 - 2 = 1.
  expectFields(Fraction(kMin, 3), {kMin / 3 - 1, 1, 3});
  // The results of the next three calls are dropped on purpose; the calls only have to run without
  // signed overflow.
  const Fraction big = Fraction::ofFields(kMax, 1, 2);
  (void)big.inverse();
  (void)big.compareTo(Fraction::ofFields(kMax, kMax - 1, kMax));
  (void)Fraction::ofFields(kMax, kMax - 1, kMax).longValue();
  // 1/1 carries one into a whole part that is already kMax, so the sum wraps to kMin.
  Fraction carry = Fraction::ofFields(kMax, 1, 1);
  carry.reduce();
  EXPECT_EQ(carry.getWhole(), kMin);
}
