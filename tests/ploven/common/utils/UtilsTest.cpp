/*
 * Pins the edge cases of the digit filter and the null-safe pointer helpers, with empty and null
 * input beside ordinary values.
 */
#include "ploven/common/utils/Utils.h"

#include <gtest/gtest.h>

namespace ploven::common::utils {
namespace {

TEST(UtilsTest, KeepDigitsOnly) {
  EXPECT_EQ(Utils::keepDigitsOnly("1.2.3-beta"), "123");
  EXPECT_EQ(Utils::keepDigitsOnly("abc"), "");
  EXPECT_EQ(Utils::keepDigitsOnly(""), "");
  EXPECT_EQ(Utils::keepDigitsOnly("/:09"), "09");  // the neighbours of '0' and '9' are dropped
}

TEST(UtilsTest, NullSafeHelpers) {
  const int one = 1;
  // A second object with the same value, so that equality has to compare the pointed-to values,
  // not the addresses.
  const int otherOne = 1;
  EXPECT_TRUE(Utils::equals<int>(nullptr, nullptr));
  EXPECT_FALSE(Utils::equals<int>(&one, nullptr));
  EXPECT_TRUE(Utils::equals(&one, &otherOne));
  EXPECT_EQ(Utils::hashCode<int>(nullptr), 0);
  EXPECT_EQ(Utils::toString<int>(nullptr), "null");
}

}  // namespace
}  // namespace ploven::common::utils
