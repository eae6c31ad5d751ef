/*
 * Pins down value semantics of WindowSpec as a key: equality, hash and text are checked
 * separately, then together through an unordered_set. The shrink float takes part by bit pattern,
 * with NaNs folded into one, so equality and hash must treat it alike.
 */
#include "vrex/stft/WindowSpec.h"

#include <gtest/gtest.h>

#include <limits>
#include <unordered_set>

namespace vrex::stft {
namespace {

TEST(WindowSpecTest, EqualityComparesShrinkBitsSizeAndFlag) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Negation flips the sign bit, so the two NaNs differ in bits.
  const float otherNan = -std::numeric_limits<float>::signaling_NaN();
  struct Case {
    WindowSpec a;
    WindowSpec b;
    bool equal;
  };
  // 1.0000001f rounds to the next float above 1.0f, so a single differing bit must separate two
  // specs.
  const Case cases[] = {
      {{1.0f, 4096, true}, {1.0f, 4096, true}, true},
      {{1.0f, 4096, true}, {1.0f, 4096, false}, false},
      {{1.0f, 4096, true}, {1.0f, 2048, true}, false},
      {{1.0f, 4096, true}, {1.0000001f, 4096, true}, false},
      // Bit patterns, not float comparison: signed zeros differ, every NaN is one key.
      {{0.0f, 16, true}, {-0.0f, 16, true}, false},
      {{nan, 16, true}, {otherNan, 16, true}, true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.equal, c.a.equals(c.b)) << c.a.toString() << " vs " << c.b.toString();
    // Swapping the operands checks symmetry and also exercises the pointer overload.
    EXPECT_EQ(c.equal, c.b.equals(&c.a));
    if (c.equal) {
      EXPECT_EQ(c.a.hashCode(), c.b.hashCode());
    }
  }
  const WindowSpec spec(2.0f, 8, false);
  EXPECT_TRUE(spec.equals(&spec));
  EXPECT_FALSE(spec.equals(nullptr));
}

TEST(WindowSpecTest, HashFollowsTheFixedFormula) {
  // 31 * (31 * (31 + 1231) + bits(1.0f)) + 4096, wrapping in 32 bits.
  const uint32_t expectedTrue = 31u * (39122u + 0x3f800000u) + 4096u;
  EXPECT_EQ(static_cast<int32_t>(expectedTrue), WindowSpec(1.0f, 4096, true).hashCode());
  // 39308 is 31 * (31 + 1237): false adds 1237 where true adds 1231. NaN enters as 0x7fc00000.
  const uint32_t expectedFalse = 31u * (39308u + 0x7fc00000u) + 7u;
  EXPECT_EQ(static_cast<int32_t>(expectedFalse),
            WindowSpec(std::numeric_limits<float>::quiet_NaN(), 7, false).hashCode());
}

TEST(WindowSpecTest, TextForm) {
  EXPECT_EQ("WindowSpec [size=4096, shrink=1.0, energyCorrection=true]", WindowSpec(1.0f, 4096, true).toString());
  EXPECT_EQ("WindowSpec [size=4096, shrink=1.3653333, energyCorrection=false]",
            WindowSpec(4096.0f / 3000.0f, 4096, false).toString());
}

TEST(WindowSpecTest, ServesAsHashKey) {
  std::unordered_set<WindowSpec> keys;
  keys.insert({1.0f, 1024, true});
  keys.insert({1.0f, 1024, true});
  keys.insert({1.0f, 1024, false});
  keys.insert({-0.0f, 1024, true});
  keys.insert({0.0f, 1024, true});
  // Five inserts leave four keys: the repeated first spec collapses, while -0.0f and 0.0f stay
  // apart.
  EXPECT_EQ(4u, keys.size());
}

}  // namespace
}  // namespace vrex::stft
