#include "marlith/math/ExactRemainder.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "marlith/math/ExactRemainderLanes.h"
#include "marlith/math/Lanes.h"

using marlith::math::ExactRemainder;
using marlith::math::ExactRemainderLanes;

namespace {

constexpr double kTwoPi = 6.283185307179586;

// Counts the inputs whose result differs from the library's in any bit (NaNs included) and
// keeps the first few for the message.
struct Comparison {
  int64_t checked = 0;
  int64_t mismatches = 0;
  std::vector<std::pair<double, double>> examples;

  void check(double x, double y) {
    ++checked;
    const uint64_t got = std::bit_cast<uint64_t>(ExactRemainder::fmod(x, y));
    const uint64_t want = std::bit_cast<uint64_t>(std::fmod(x, y));
    if (got != want) {
      ++mismatches;
      if (examples.size() < 5) {
        examples.emplace_back(x, y);
      }
    }
  }

  std::string report() const {
    std::string text = std::to_string(mismatches) + " of " + std::to_string(checked) + " differ";
    for (const auto& [x, y] : examples) {
      char line[96];
      std::snprintf(line, sizeof line, "; fmod(%a, %a)", x, y);
      text += line;
    }
    return text;
  }
};

// 64 random bits per call (a 64-bit LCG with its weak low bits mixed away).
struct Bits {
  uint64_t state = 0x9e3779b97f4a7c15ull;
  uint64_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return state ^ (state >> 29);
  }
};

double ulpsAway(double x, int ulps) {
  for (; ulps > 0; --ulps) {
    x = std::nextafter(x, std::numeric_limits<double>::infinity());
  }
  for (; ulps < 0; ++ulps) {
    x = std::nextafter(x, -std::numeric_limits<double>::infinity());
  }
  return x;
}

}  // namespace

// Near multiples of the divisor the quotient changes, and a remainder of a few ulp or just
// below 2π comes out; both signs, and the quarter-turn offset with which the engines take the
// cosine.
TEST(ExactRemainder, MatchesTheLibraryNearMultiplesOfTwoPi) {
  Comparison cmp;
  for (int64_t k = -200000; k <= 200000; ++k) {
    const double base = static_cast<double>(k) * kTwoPi;
    for (int ulps = -3; ulps <= 3; ++ulps) {
      const double x = ulpsAway(base, ulps);
      cmp.check(x, kTwoPi);
      cmp.check(x + 1.5707963267948966, kTwoPi);
    }
  }
  // Large multiples, where the quotient needs many division steps.
  for (int e = 0; e < 1000; ++e) {
    const double base = std::ldexp(kTwoPi, e);
    for (int ulps = -3; ulps <= 3; ++ulps) {
      cmp.check(ulpsAway(base, ulps), kTwoPi);
      cmp.check(-ulpsAway(base, ulps), kTwoPi);
      cmp.check(ulpsAway(base, ulps) * 3.0, kTwoPi);
    }
  }
  EXPECT_EQ(cmp.mismatches, 0) << cmp.report();
  EXPECT_GT(cmp.checked, 5000000);
}

// The range the phase engines produce: phase deviations of up to a few thousand radians of
// either sign, with every bit pattern of the significand.
TEST(ExactRemainder, MatchesTheLibraryOnPhaseSizedValues) {
  Comparison cmp;
  Bits bits;
  for (int i = 0; i < 8000000; ++i) {
    const uint64_t r = bits.next();
    const int exponent = 1023 - 60 + static_cast<int>((r >> 52) % 75);  // 2^-60 to 2^14
    const uint64_t pattern = (r & ((uint64_t{1} << 52) - 1u)) | (static_cast<uint64_t>(exponent) << 52) |
                             ((r >> 11) & (uint64_t{1} << 63));
    cmp.check(std::bit_cast<double>(pattern), kTwoPi);
  }
  EXPECT_EQ(cmp.mismatches, 0) << cmp.report();
}

// Every bit pattern is fair game here: NaNs, infinities, zeros, subnormals and huge values in
// both arguments, and divisors of any size, so the exponent gap runs from 0 to over 2000.
TEST(ExactRemainder, MatchesTheLibraryOnArbitraryBitPatterns) {
  Comparison cmp;
  Bits bits;
  for (int i = 0; i < 1000000; ++i) {
    const double x = std::bit_cast<double>(bits.next());
    const double y = std::bit_cast<double>(bits.next());
    cmp.check(x, y);
    cmp.check(x, kTwoPi);
    // Neighbouring scales: quotients of a few bits, where most remainders are normal.
    if (std::isfinite(x) && std::isfinite(y) && x != 0.0 && y != 0.0) {
      cmp.check(x, std::ldexp(y, std::ilogb(x) - std::ilogb(y) - static_cast<int>(bits.next() % 8)));
    }
  }
  EXPECT_EQ(cmp.mismatches, 0) << cmp.report();
}

TEST(ExactRemainder, MatchesTheLibraryOnSpecialValues) {
  constexpr double inf = std::numeric_limits<double>::infinity();
  constexpr double nan = std::numeric_limits<double>::quiet_NaN();
  constexpr double tiny = std::numeric_limits<double>::denorm_min();
  constexpr double minNormal = std::numeric_limits<double>::min();
  constexpr double huge = std::numeric_limits<double>::max();
  const double values[] = {0.0,       -0.0,        inf,          -inf,       nan,          -nan,
                           tiny,      -tiny,       3 * tiny,     minNormal,  -minNormal,   minNormal - tiny,
                           huge,      -huge,       1.0,          -1.0,       kTwoPi,       -kTwoPi,
                           3.0 * kTwoPi, 0.5 * kTwoPi, 1e300,    -1e-300,    1e-310,       std::nextafter(kTwoPi, 0.0)};
  Comparison cmp;
  for (const double x : values) {
    for (const double y : values) {
      cmp.check(x, y);
    }
  }
  EXPECT_EQ(cmp.mismatches, 0) << cmp.report();
  // Spelled out: exact multiples give a zero of x's sign; a smaller x comes back unchanged.
  EXPECT_EQ(std::bit_cast<uint64_t>(ExactRemainder::fmod(-3.0 * kTwoPi, kTwoPi)), std::bit_cast<uint64_t>(-0.0));
  EXPECT_EQ(ExactRemainder::fmod(-1.0, kTwoPi), -1.0);
  EXPECT_EQ(ExactRemainder::fmod(7.5, inf), 7.5);
  EXPECT_TRUE(std::isnan(ExactRemainder::fmod(inf, kTwoPi)));
  EXPECT_TRUE(std::isnan(ExactRemainder::fmod(1.0, 0.0)));
}

namespace {

// The lane remainder against the library, two inputs a register; counts how many pairs took
// the lanes, and fails a pair that the lanes refused although both values were in range.
struct LaneComparison {
  Comparison cmp;
  int64_t inLanes = 0;
  int64_t refusedInRange = 0;

  void check(double x0, double x1) {
    __m128d r;
    if (!ExactRemainderLanes::fmodTwoPi(_mm_setr_pd(x0, x1), r)) {
      const auto inRange = [](double x) { return std::fabs(x) < 1.0e8; };
      refusedInRange += inRange(x0) && inRange(x1) ? 1 : 0;
      return;
    }
    ++inLanes;
    double out[2];
    _mm_storeu_pd(out, r);
    const double in[2] = {x0, x1};
    for (int i = 0; i < 2; ++i) {
      ++cmp.checked;
      if (std::bit_cast<uint64_t>(out[i]) != std::bit_cast<uint64_t>(std::fmod(in[i], kTwoPi))) {
        ++cmp.mismatches;
        if (cmp.examples.size() < 5) {
          cmp.examples.emplace_back(in[i], kTwoPi);
        }
      }
    }
  }
};

}  // namespace

// Near every multiple the quotient estimate may be one too large; near the top of the range the
// quotient approaches 2^24. Each register pairs two unrelated inputs, so a correction in one lane
// must leave the other alone.
TEST(ExactRemainder, LanesMatchTheLibraryNearMultiplesOfTwoPi) {
  LaneComparison lanes;
  Bits bits;
  auto near = [](int64_t k, int ulps) { return ulpsAway(static_cast<double>(k) * kTwoPi, ulps); };
  for (int64_t k = -100000; k <= 100000; ++k) {
    for (int ulps = -3; ulps <= 3; ++ulps) {
      lanes.check(near(k, ulps), near(-k / 3, -ulps) + 1.5707963267948966);
    }
  }
  for (int i = 0; i < 1000000; ++i) {
    const auto k = static_cast<int64_t>(bits.next() % 15915494u);  // up to 1e8 / 2π
    const int ulps = static_cast<int>(bits.next() % 7u) - 3;
    const double x = near(k, ulps);
    lanes.check(i % 2 == 0 ? x : -x, std::bit_cast<double>(bits.next() & 0x41ffffffffffffffull));
  }
  EXPECT_EQ(lanes.cmp.mismatches, 0) << lanes.cmp.report();
  EXPECT_EQ(lanes.refusedInRange, 0);
  EXPECT_GT(lanes.inLanes, 2000000);
}

// Every significand from 2^-60 to just below the lanes' bound of 1e8, both signs, zeros and
// subnormals; NaN, infinities and values from 1e8 up are refused.
TEST(ExactRemainder, LanesMatchTheLibraryOnPhaseSizedValuesAndRefuseTheRest) {
  LaneComparison lanes;
  Bits bits;
  auto value = [&bits](int low, int span) {
    const uint64_t r = bits.next();
    const int exponent = 1023 + low + static_cast<int>((r >> 52) % static_cast<uint64_t>(span));
    return std::bit_cast<double>((r & ((uint64_t{1} << 52) - 1u)) | (static_cast<uint64_t>(exponent) << 52) |
                                 ((r >> 11) & (uint64_t{1} << 63)));
  };
  for (int i = 0; i < 4000000; ++i) {
    lanes.check(value(-60, 86), value(-60, 86));  // 2^-60 to 2^26 (< 1e8 ≈ 2^26.6)
  }
  constexpr double inf = std::numeric_limits<double>::infinity();
  const double specials[] = {0.0, -0.0, std::numeric_limits<double>::denorm_min(), -1e-310,
                             kTwoPi, -kTwoPi, std::nextafter(kTwoPi, 0.0), std::nextafter(1.0e8, 0.0),
                             -std::nextafter(1.0e8, 0.0), 3.0 * kTwoPi, -15915494.0 * kTwoPi};
  for (const double a : specials) {
    for (const double b : specials) {
      lanes.check(a, b);
    }
  }
  EXPECT_EQ(lanes.cmp.mismatches, 0) << lanes.cmp.report();
  EXPECT_EQ(lanes.refusedInRange, 0);
  for (const double out : {std::numeric_limits<double>::quiet_NaN(), inf, -inf, 1.0e8, -2.0e9, 1e300}) {
    __m128d r;
    EXPECT_FALSE(ExactRemainderLanes::fmodTwoPi(_mm_setr_pd(1.0, out), r)) << out;
    EXPECT_FALSE(ExactRemainderLanes::fmodTwoPi(_mm_setr_pd(out, -1.0), r)) << out;
  }
}
