/*
 * Compares a seeded generator with fixed reference values, then checks that its floating-point
 * draws stay in [0, 1) and that setting the seed again restarts the sequence.
 */
#include "marlith/math/LcgRandom.h"

#include <gtest/gtest.h>

#include <cstdint>

using marlith::math::LcgRandom;

// Reference values of the 48-bit generator seeded with 0, as published for it.
TEST(LcgRandom, SeedZeroGivesTheKnownSequence) {
  LcgRandom r(0);
  EXPECT_EQ(r.next(32), -1155484576);
  EXPECT_EQ(r.next(32), -723955400);
  LcgRandom d(0);
  EXPECT_EQ(d.nextDouble(), 0.730967787376657);
  LcgRandom f(0);
  EXPECT_EQ(f.nextFloat(), 0.73096776f);
}

TEST(LcgRandom, ReseedingRestartsAndDrawsStayInTheUnitInterval) {
  LcgRandom r(42);
  const double first = r.nextDouble();
  for (int i = 0; i < 10000; ++i) {
    const double d = r.nextDouble();
    const float f = r.nextFloat();
    ASSERT_GE(d, 0.0);
    ASSERT_LT(d, 1.0);
    ASSERT_GE(f, 0.0f);
    ASSERT_LT(f, 1.0f);
  }
  // The 20000 draws in between must leave no trace in the state.
  r.setSeed(42);
  EXPECT_EQ(r.nextDouble(), first);
}
