/*
 * Checks the tonal and noise gains picked for a quality, a level and a ratio, first against fixed
 * numbers and then against the class's own tables. The pick functions take the quality itself, 3
 * to 5, while the table accessors take it minus 3, so the tests shift between the two. Between
 * sample points the expected gain comes from a separate power-law helper. That helper also covers
 * ratios below the first point, where the first segment is extended, whereas ratios above 4.0 must
 * throw.
 */
#include "vrex/fourier/noise/VeltraBalance.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <cstddef>
#include <limits>

#include "marlith/math/LcgRandom.h"
#include "ploven/common/utils/Exceptions.h"

using ploven::common::utils::OutOfRange;
using vrex::fourier::noise::VeltraBalance;

namespace {

struct Spot {
  int quality;
  int level;
  double ratio;
  float tonal;
  float noise;
};

// The measured gains at the extreme ratios and at 1.0, for every row.
constexpr Spot kSpots[] = {
    {3, 0, 0.25, 1.29f, 1.17f}, {3, 0, 1.0, 1.0f, 1.0f},   {3, 0, 4.0, 1.08f, 1.79f},
    {3, 1, 0.25, 1.21f, 1.27f}, {3, 1, 1.0, 1.0f, 1.0f},   {3, 1, 4.0, 1.06f, 1.59f},
    {4, 0, 0.25, 1.19f, 1.01f}, {4, 0, 1.0, 1.0f, 1.0f},   {4, 0, 4.0, 1.13f, 1.99f},
    {4, 1, 0.25, 1.23f, 1.15f}, {4, 1, 1.0, 1.0f, 1.0f},   {4, 1, 4.0, 1.11f, 1.89f},
    {4, 2, 0.25, 1.21f, 1.16f}, {4, 2, 1.0, 1.0f, 1.0f},   {4, 2, 4.0, 1.07f, 1.72f},
    {5, 0, 0.25, 1.2f, 1.15f},  {5, 0, 1.0, 1.0f, 1.01f},  {5, 0, 4.0, 1.08f, 2.23f},
    {5, 1, 0.25, 1.27f, 1.24f}, {5, 1, 1.0, 1.01f, 1.01f}, {5, 1, 4.0, 1.05f, 1.99f},
    {5, 2, 0.25, 1.27f, 1.23f}, {5, 2, 1.0, 1.0f, 1.01f},  {5, 2, 4.0, 0.98f, 1.78f},
    {5, 3, 0.25, 1.25f, 1.2f},  {5, 3, 1.0, 1.0f, 1.0f},   {5, 3, 4.0, 1.0f, 1.47f},
    // Between points: a power law on the segment that contains the ratio.
    {3, 0, 1.5, 1.0051544f, 1.3106575f},
    {3, 0, 0.75, 1.0348212f, 1.08f},
};

// The gain between two sample points as a power law, written independently of the
// logarithmic form.
double powerLaw(double r, double rLo, double rHi, double gLo, double gHi) {
  // The exponent is 0 at rLo and 1 at rHi, so the ends give gLo and gHi. Below rLo it turns
  // negative: r = 0.2 on the segment 0.25 to 0.3 gives log(0.8) / log(1.2), about -1.22, which
  // lifts a falling gain above gLo. Ratios and gains must be positive and rLo must differ from
  // rHi.
  return gLo * std::pow(gHi / gLo, std::log(r / rLo) / std::log(rHi / rLo));
}

// Valid levels run from 0 to this count minus 1: quality 3 has levels 0 and 1, quality 5 has 0 to
// 3.
int levelCount(int quality) { return quality - 1; }

}  // namespace

TEST(VeltraBalanceTest, MeasuredGainsAtListedRatios) {
  for (const Spot& s : kSpots) {
    SCOPED_TRACE(::testing::Message() << "quality " << s.quality << " level " << s.level << " ratio " << s.ratio);
    // Narrowing to float absorbs the tiny double error of the logarithmic form, so exact equality
    // with the float literals can be asked for.
    EXPECT_EQ(static_cast<float>(VeltraBalance::pickTonalRatio(s.quality, s.level, s.ratio)), s.tonal);
    EXPECT_EQ(static_cast<float>(VeltraBalance::pickNoiseRatio(s.quality, s.level, s.ratio)), s.noise);
  }
}

TEST(VeltraBalanceTest, EverySamplePointGivesItsTableValue) {
  for (int quality = 3; quality <= 5; ++quality) {
    // A fatal assertion, because the loop below indexes the rows by this count and would read past
    // a shorter table.
    ASSERT_EQ(VeltraBalance::tonalStats(quality - 3).size(), static_cast<std::size_t>(levelCount(quality)));
    ASSERT_EQ(VeltraBalance::noiseStats(quality - 3).size(), static_cast<std::size_t>(levelCount(quality)));
    for (int level = 0; level < levelCount(quality); ++level) {
      const auto& tonal = VeltraBalance::tonalStats(quality - 3)[static_cast<std::size_t>(level)];
      const auto& noise = VeltraBalance::noiseStats(quality - 3)[static_cast<std::size_t>(level)];
      for (std::size_t i = 0; i < VeltraBalance::ratioPoints.size(); ++i) {
        const double r = VeltraBalance::ratioPoints[i];
        EXPECT_EQ(static_cast<float>(VeltraBalance::pickTonalRatio(quality, level, r)), static_cast<float>(tonal[i]))
            << quality << "/" << level << " at " << r;
        EXPECT_EQ(static_cast<float>(VeltraBalance::pickNoiseRatio(quality, level, r)), static_cast<float>(noise[i]))
            << quality << "/" << level << " at " << r;
      }
    }
  }
}

TEST(VeltraBalanceTest, InterpolatesAsPowerLawAndStaysContinuous) {
  // The fixed seed repeats the same ratios on each run, so a failure can be reproduced.
  marlith::math::LcgRandom random(0);
  const auto& points = VeltraBalance::ratioPoints;
  for (int quality = 3; quality <= 5; ++quality) {
    for (int level = 0; level < levelCount(quality); ++level) {
      const auto& row = VeltraBalance::noiseStats(quality - 3)[static_cast<std::size_t>(level)];
      // Starts at 1 because each segment is named by its upper point and reads hi - 1 as well.
      for (std::size_t hi = 1; hi < points.size(); ++hi) {
        const double r = points[hi - 1] + random.nextDouble() * (points[hi] - points[hi - 1]);
        const double expected = powerLaw(r, points[hi - 1], points[hi], row[hi - 1], row[hi]);
        EXPECT_NEAR(VeltraBalance::pickNoiseRatio(quality, level, r), expected, 1e-12 * expected) << r;
        // Either side of an interior point the two segments meet.
        if (hi + 1 < points.size()) {
          // The last point is skipped, as no segment lies above it to compare with.
          const double below = VeltraBalance::pickNoiseRatio(quality, level, points[hi] * (1.0 - 1e-9));
          const double above = VeltraBalance::pickNoiseRatio(quality, level, points[hi] * (1.0 + 1e-9));
          EXPECT_NEAR(below, above, 1e-7) << points[hi];
        }
      }
    }
  }
}

TEST(VeltraBalanceTest, RatiosBelowTheTableExtrapolateTheFirstSegment) {
  const auto& points = VeltraBalance::ratioPoints;
  const auto& row = VeltraBalance::tonalStats(0)[0];
  // 0.27 lies inside the first segment and the other two below it, so one formula must hold on
  // both sides of 0.25.
  for (double r : {0.2, 0.1, 0.27}) {
    EXPECT_NEAR(VeltraBalance::pickTonalRatio(3, 0, r), powerLaw(r, points[0], points[1], row[0], row[1]), 1e-12) << r;
  }
  // The tonal gain of quality 3 level 0 falls from 0.25 to 0.3, so it keeps rising below 0.25.
  EXPECT_GT(VeltraBalance::pickTonalRatio(3, 0, 0.2), 1.29);
}

TEST(VeltraBalanceTest, RejectsRatiosQualitiesAndLevelsOutsideTheTables) {
  EXPECT_THROW(VeltraBalance::pickTonalRatio(3, 0, 4.0000001), OutOfRange);
  EXPECT_THROW(VeltraBalance::pickNoiseRatio(5, 3, 4.0000001), OutOfRange);
  // NaN compares false with any bound, so a plain "greater than the maximum" test would let it
  // through.
  EXPECT_THROW(VeltraBalance::pickTonalRatio(4, 0, std::numeric_limits<double>::quiet_NaN()), OutOfRange);
  EXPECT_THROW(VeltraBalance::pickNoiseRatio(4, 0, std::numeric_limits<double>::infinity()), OutOfRange);
  // INT_MIN matters because subtracting 3 from it overflows, so the range check has to come before
  // the table index is formed.
  for (int quality : {2, 6, 0, -1, INT_MIN, INT_MAX}) {
    EXPECT_THROW(VeltraBalance::pickTonalRatio(quality, 0, 1.0), OutOfRange) << quality;
    EXPECT_THROW(VeltraBalance::pickNoiseRatio(quality, 0, 1.0), OutOfRange) << quality;
  }
  for (int quality = 3; quality <= 5; ++quality) {
    for (int level : {-1, levelCount(quality)}) {
      EXPECT_THROW(VeltraBalance::pickTonalRatio(quality, level, 1.0), OutOfRange) << quality << "/" << level;
      EXPECT_THROW(VeltraBalance::pickNoiseRatio(quality, level, 1.0), OutOfRange) << quality << "/" << level;
    }
  }
  EXPECT_THROW(VeltraBalance::tonalStats(3), OutOfRange);
  EXPECT_THROW(VeltraBalance::noiseStats(-1), OutOfRange);
  // The upper limit is inclusive: the highest quality, level and ratio together are still
  // accepted.
  EXPECT_NO_THROW(VeltraBalance::pickTonalRatio(5, 3, 4.0));
}
