/*
 * Checks the exact text that NumberText gives for floating-point numbers: the shortest digits that
 * still identify the value, with at least one after the point, and words for NaN and the
 * infinities.
 */
#include "ploven/common/reflect/NumberText.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ploven::common::reflect {
namespace {

TEST(NumberTextTest, DoublesPrintShortestWithOneDigitAfterThePoint) {
  struct Case {
    double value;
    const char* text;
  };
  // The cases sit on both sides of each change of notation: 0.001 and 9999999.0 are written
  // plainly, 1.0e-4 and 1.0e7 with an exponent. Negative zero keeps its sign.
  const Case cases[] = {
      {4.0, "4.0"},          {0.25, "0.25"},        {5.0, "5.0"},
      {4.000001, "4.000001"}, {1.0e7, "1.0E7"},      {9999999.0, "9999999.0"},
      {1.0e-4, "1.0E-4"},    {0.001, "0.001"},      {0.0, "0.0"},
      {-0.0, "-0.0"},        {-2.5, "-2.5"},        {123456.789, "123456.789"},
      {1.25e20, "1.25E20"},  {-3.5e-9, "-3.5E-9"},  {0.1, "0.1"},
      {100.0, "100.0"},      {0.0123, "0.0123"},    {4.0000001, "4.0000001"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "Infinity"},
      {-std::numeric_limits<double>::infinity(), "-Infinity"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NumberText::ofDouble(c.value), c.text) << c.text;
  }
}

TEST(NumberTextTest, FloatsUseTheirOwnWidth) {
  // 0.1f widened to double is 0.10000000149011612; printed as a float it is 0.1.
  EXPECT_EQ(NumberText::ofFloat(0.1f), "0.1");
  EXPECT_EQ(NumberText::ofDouble(static_cast<double>(0.1f)), "0.10000000149011612");
  EXPECT_EQ(NumberText::ofFloat(2.0f), "2.0");
  // Floats change to an exponent at 1.0e7 as doubles do.
  EXPECT_EQ(NumberText::ofFloat(1.0e7f), "1.0E7");
  EXPECT_EQ(NumberText::ofFloat(std::nanf("")), "NaN");
}

}  // namespace
}  // namespace ploven::common::reflect
