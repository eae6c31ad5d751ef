/*
 * Checks a pair that holds pointers to its elements, which must therefore outlive it. Equality,
 * hash and text all accept null elements. How elements compare depends on their type: strings by
 * content, a type without its own equality by address.
 */
#include "ploven/common/utils/Pair.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_map>

namespace ploven::common::utils {
namespace {

// An identity type: no equality of its own, like the framework's type descriptions.
struct Identity {
  std::string name;
  const std::string& toString() const { return name; }
};

TEST(PairTest, EqualityIsElementwiseAndNullSafe) {
  const std::string a = "a";
  // A separate object with the same content as a, so a comparison by address would fail the first
  // check.
  const std::string otherA = "a";
  const std::string b = "b";
  using P = Pair<std::string, std::string>;
  EXPECT_TRUE(P(&a, &b).equals(P(&otherA, &b)));  // by the elements' own equality
  EXPECT_FALSE(P(&a, &b).equals(P(&b, &a)));
  EXPECT_TRUE(P(nullptr, nullptr).equals(P(nullptr, nullptr)));
  // Position matters for null too: a null second element does not match a null first one.
  EXPECT_FALSE(P(&a, nullptr).equals(P(nullptr, &a)));
  EXPECT_FALSE(P(&a, nullptr).equals(P(&a, &b)));
  EXPECT_EQ(P(nullptr, nullptr).hashCode(), 0);
  EXPECT_EQ(P(&a, &b).hashCode(), P(&otherA, &b).hashCode());

  const P original(&a, &b);
  const P copy = original.clone();
  EXPECT_EQ(copy.first(), &a);  // the same element, not a copy of it
  EXPECT_TRUE(copy.equals(original));
}

TEST(PairTest, IdentityElementsEqualOnlyThemselves) {
  const Identity x{"x"};
  const Identity sameName{"x"};
  using P = Pair<Identity, Identity>;
  EXPECT_TRUE(P(&x, &x).equals(P(&x, &x)));
  EXPECT_FALSE(P(&x, &x).equals(P(&sameName, &x)));

  std::unordered_map<P, int> table;
  table.emplace(P(&x, &sameName), 1);
  EXPECT_EQ(table.count(P(&x, &sameName)), 1u);
  // Swapping the elements gives a different key.
  EXPECT_EQ(table.count(P(&sameName, &x)), 0u);
}

TEST(PairTest, TextFormHasNoSpaceAndNullForAbsent) {
  const Identity x{"x"};
  const Identity y{"y"};
  EXPECT_EQ((Pair<Identity, Identity>(&x, &y).toString()), "Pair(x,y)");
  EXPECT_EQ((Pair<Identity, Identity>(&x, nullptr).toString()), "Pair(x,null)");
  // An int has no toString(), yet its value appears in the text.
  const int n = 5;
  EXPECT_EQ((Pair<int, Identity>(&n, nullptr).toString()), "Pair(5,null)");
}

}  // namespace
}  // namespace ploven::common::utils
