#include "vrex/pyramid/ValleyFollower.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::pyramid {
namespace {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

struct WalkCase {
  std::string name;
  int centre;
  int width;
  int start;  // valley before the frame, reached through an earlier frame
  std::vector<float> power;
  int expected;
};

// Frames of 12 bins; the follower first settles on `start`.
TEST(ValleyFollowerTest, FollowsTheNearestValleyWithinTheWindow) {
  const std::vector<WalkCase> cases = {
      {"valley below its left and equal to its right neighbour stays", 6, 4, 6,
       {9, 9, 9, 9, 9, 3, 1, 1, 9, 9, 9, 9}, 6},
      {"walks right down a slope", 6, 6, 6, {9, 9, 9, 9, 9, 5, 4, 3, 1, 2, 9, 9}, 8},
      {"walks left down a slope", 6, 6, 6, {9, 9, 2, 1, 3, 4, 5, 9, 9, 9, 9, 9}, 3},
      {"equal neighbours: goes left", 6, 4, 6, {9, 9, 9, 9, 4, 2, 3, 2, 4, 9, 9, 9}, 5},
      {"plateau: the left end of it", 6, 4, 7, {9, 9, 9, 9, 9, 2, 1, 1, 2, 9, 9, 9}, 6},
      {"flat frame: walks out left, re-picks the centre", 6, 4, 6, std::vector<float>(12, 0.5f), 6},
      {"silence: every cost 0, the first candidate wins", 6, 4, 6, std::vector<float>(12, 0.0f), 4},
      {"slope beyond the window: the cheapest bin inside it", 6, 4, 6,
       {9, 9, 9, 9, 9, 9, 9, 8, 1, 0.5f, 0.2f, 0.1f}, 8},
      // Past the last bin the power reads 0, so a top crossover may settle on nbBins and
      // hand the whole spectrum to the lower level.
      {"top edge: settles past the last bin", 11, 4, 11, {9, 9, 9, 9, 9, 9, 9, 9, 9, 9, 5, 3}, 12},
      // A sine between bins 5 and 6 whose skirt falls beyond the window: the re-pick would keep
      // the crossover on the partial's flank, since moving off crosses its own bin.
      {"a crossover on a partial's lobe leaves it for the cheapest bin", 6, 6, 6,
       {1e-9f, 1e-9f, 1e-9f, 1e-5f, 1e-3f, 0.048f, 0.042f, 0.0013f, 3e-5f, 3.6e-6f, 7e-7f, 2e-7f}, 9},
      {"a shallow valley between two close partials gives way to a deep one", 6, 6, 6,
       {1e-9f, 1e-9f, 1e-9f, 1e-9f, 0.01f, 1.0f, 0.1f, 1.0f, 0.01f, 1e-4f, 1e-9f, 1e-9f}, 3},
      {"a valley 30 dB below the loudest bin stays", 6, 6, 6,
       {1e-9f, 1e-9f, 1e-9f, 1e-9f, 0.01f, 1.0f, 0.9e-3f, 1.0f, 0.01f, 1e-4f, 1e-9f, 1e-9f}, 6},
      {"a shallow valley stays when no bin is four times cheaper", 6, 6, 6,
       {1, 1, 1, 0.1f, 0.5f, 1.0f, 0.3f, 1.0f, 0.5f, 0.1f, 1, 1}, 6},
  };
  for (const WalkCase& c : cases) {
    SCOPED_TRACE(c.name);
    ValleyFollower follower(12, c.centre, c.width);
    if (c.start != c.centre) {
      std::vector<float> settle(12, 9.0f);
      settle[static_cast<std::size_t>(c.start)] = 0.0f;
      follower.followValley(settle);
      ASSERT_EQ(c.start, follower.getValley());
    }
    follower.followValley(c.power);
    EXPECT_EQ(c.expected, follower.getValley());
  }
}

TEST(ValleyFollowerTest, ValleyMovesWithTheSpectrum) {
  ValleyFollower follower(40, 20, 9);
  std::vector<float> power(40);
  for (int bottom : {22, 17, 24, 16, 20}) {
    for (int k = 0; k < 40; ++k) {
      power[static_cast<std::size_t>(k)] = static_cast<float>(std::abs(k - bottom)) + 0.5f;
    }
    follower.followValley(power);
    EXPECT_EQ(bottom, follower.getValley());
  }
}

TEST(ValleyFollowerTest, PickWeighsEdgesAndPeaksOnTheWayFromTheOldValley) {
  ValleyFollower follower(12, 6, 4);
  const std::vector<float> power = {9, 9, 9, 9, 1.0f, 3.0f, 2.0f, 0.5f, 0.2f, 9, 9, 9};
  // From bin 6: bin 8 costs 0.2 * 2 + sqrt(2 - 0.4) = 1.665, less than the centre's 2.0.
  EXPECT_EQ(8, follower.pickNewValley(power, 6, 6));
  // From bin 4 the way to bin 8 crosses the 3.0 at bin 5: 0.4 + sqrt(2.6) = 2.012 loses
  // against staying at bin 4 (1.0 * 2 = 2.0, nothing crossed).
  EXPECT_EQ(4, follower.pickNewValley(power, 6, 4));
  // With no window half-width there is no candidate but the centre.
  EXPECT_EQ(6, ValleyFollower(12, 6, 1).pickNewValley(power, 6, 4));
}

TEST(ValleyFollowerTest, StaysWithinHalfTheWidthOfTheCentreOnAnyFrame) {
  uint64_t state = 12345;
  auto next = [&state]() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<float>(state >> 40) / static_cast<float>(1 << 24);
  };
  for (int width : {2, 3, 6, 9, 17}) {
    ValleyFollower follower(64, 32, width);
    std::vector<float> power(64);
    for (int frame = 0; frame < 500; ++frame) {
      for (float& p : power) {
        // Some frames quantised hard, so that ties and plateaus occur.
        p = frame % 3 == 0 ? static_cast<float>(static_cast<int>(next() * 3.0f)) : next();
      }
      follower.followValley(power);
      ASSERT_LE(std::abs(follower.getValley() - 32), width / 2) << "width " << width << " frame " << frame;
    }
  }
}

TEST(ValleyFollowerTest, RejectsFramesOfAnotherLengthWithoutMoving) {
  ValleyFollower follower(12, 6, 6);
  std::vector<float> power(12, 9.0f);
  power[8] = 0.0f;
  follower.followValley(power);
  ASSERT_EQ(8, follower.getValley());
  EXPECT_THROW(follower.followValley(std::vector<float>(11, 0.0f)), InvalidArgument);
  EXPECT_THROW(follower.followValley(std::vector<float>(13, 0.0f)), InvalidArgument);
  EXPECT_EQ(8, follower.getValley());
}

TEST(ValleyFollowerTest, AtReadsZeroPastTheLastBinAndRejectsNegativeBins) {
  const ValleyFollower follower(4, 2, 2);
  const std::vector<float> power = {1, 2, 3, 4};
  EXPECT_EQ(4.0f, follower.at(power, 3));
  EXPECT_EQ(0.0f, follower.at(power, 4));
  EXPECT_EQ(0.0f, follower.at(power, 100));
  EXPECT_THROW((void)follower.at(power, -1), OutOfRange);
}

}  // namespace
}  // namespace vrex::pyramid
