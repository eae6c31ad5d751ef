#include "vrex/fourier/edge/TransientPreProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "marlith/struct/BitSet.h"
#include "ploven/common/utils/Exceptions.h"
#include "vrex/fourier/BandTestSupport.h"

using marlith::structs::BitSet;
using vrex::fourier::edge::TransientPreProcessor;

using band_test::range;
using band_test::setBits;

// Edges at least 1000 Hz plus a bin and at least a doubling apart, ending at the bin count.
TEST(TransientPreProcessor, BandLayoutsAtTheSampleRatesInUse) {
  struct Case {
    int bins;
    double rate;
    std::vector<int> edges;
  };
  const Case cases[] = {
      {1025, 44100.0, {0, 47, 94, 188, 376, 752, 1025}},
      {2049, 44100.0, {0, 93, 186, 372, 744, 1488, 2049}},
      {1025, 48000.0, {0, 43, 86, 172, 344, 688, 1025}},
      {1025, 96000.0, {0, 22, 44, 88, 176, 352, 704, 1025}},
      {2049, 192000.0, {0, 22, 44, 88, 176, 352, 704, 1408, 2049}},
      {65, 32000.0, {0, 5, 10, 20, 40, 65}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bins);
    SCOPED_TRACE(c.rate);
    TransientPreProcessor p(c.bins, c.rate, 0.9);
    ASSERT_EQ(p.getBandCount(), static_cast<int>(c.edges.size()) - 2);
    for (int b = 0; b < p.getBandCount(); ++b) {
      EXPECT_EQ(p.getBandStart(b), c.edges[static_cast<std::size_t>(b)]) << "band " << b;
      EXPECT_EQ(p.getBandEnd(b), c.edges[static_cast<std::size_t>(b) + 2]) << "band " << b;
    }
  }
  // Two bins: edges 0, 1, 2 and one band over both.
  TransientPreProcessor two(2, 44100.0, 0.9);
  ASSERT_EQ(two.getBandCount(), 1);
  EXPECT_EQ(two.getBandStart(0), 0);
  EXPECT_EQ(two.getBandEnd(0), 2);
}

// 65 bins at 32 kHz: bands [0, 10), [5, 20), [10, 40), [20, 65). A band is flagged only when its
// count strictly exceeds width × threshold in double, and then every bin of it is reported.
TEST(TransientPreProcessor, FlagsABandOnlyAboveTheThresholdShare) {
  struct Case {
    const char* name;
    double threshold;
    std::vector<int> candidates;
    std::vector<int> reported;
  };
  std::vector<int> nineOfTen = range(0, 9);
  std::vector<int> twentyFourOfThirty = range(10, 34);
  std::vector<int> twentyFiveOfThirty = range(10, 35);
  const Case cases[] = {
      {"9 of 10 at 0.9 is not more than 9.0", 0.9, nineOfTen, {}},
      {"10 of 10 at 0.9", 0.9, range(0, 10), range(0, 10)},
      {"24 of 30 at 0.8 is not more than 24.0", 0.8, twentyFourOfThirty, {}},
      {"25 of 30 at 0.8 reports the whole band", 0.8, twentyFiveOfThirty, range(10, 40)},
      {"a lone candidate is cleared", 0.5, {30}, {}},
      {"overlapping flagged bands report their union", 0.5, {0, 1, 2, 3, 4, 5, 6, 7, 12, 13, 14, 15, 16, 17, 18, 19},
       range(0, 20)},
      {"threshold 1 never flags", 1.0, range(0, 65), {}},
      {"threshold 0 flags a band with one candidate", 0.0, {3}, range(0, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TransientPreProcessor p(65, 32000.0, c.threshold);
    BitSet bits(65);
    for (int i : c.candidates) {
      bits.set(i);
    }
    p.preProcess(bits);
    EXPECT_EQ(setBits(bits), c.reported);
  }
}

// A band of width 94 at threshold 0.9 needs 85 candidates (the bound is 84.6).
TEST(TransientPreProcessor, WideBandNeedsEightyFiveOfNinetyFour) {
  TransientPreProcessor p(1025, 44100.0, 0.9);
  BitSet bits(1025);
  bits.setRange(0, 84);
  p.preProcess(bits);
  EXPECT_TRUE(setBits(bits).empty());
  bits.setRange(0, 85);
  p.preProcess(bits);
  EXPECT_EQ(setBits(bits), range(0, 94));
  // The result is the band rule alone: running it again on its own output keeps it.
  p.preProcess(bits);
  EXPECT_EQ(setBits(bits), range(0, 94));
}

TEST(TransientPreProcessor, RejectsLayoutsThatCannotBeBuilt) {
  using ploven::common::utils::InvalidArgument;
  EXPECT_THROW(TransientPreProcessor(0, 44100.0, 0.9), InvalidArgument);
  EXPECT_THROW(TransientPreProcessor(-5, 44100.0, 0.9), InvalidArgument);
  // One bin means an FFT of size 0: the edges would never rise past it.
  EXPECT_THROW(TransientPreProcessor(1, 44100.0, 0.9), InvalidArgument);
  for (double rate : {-44100.0, std::nan(""), std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(TransientPreProcessor(1025, rate, 0.9), InvalidArgument) << rate;
  }
  // At 0 Hz the first step is infinite: one edge at the bin count, so no band at all.
  EXPECT_EQ(TransientPreProcessor(1025, 0.0, 0.9).getBandCount(), 0);
  TransientPreProcessor p(1025, 44100.0, 0.9);
  EXPECT_THROW(p.getBandStart(5), ploven::common::utils::OutOfRange);
  EXPECT_THROW(p.getBandEnd(-1), ploven::common::utils::OutOfRange);
}

// 65 bins at 32 kHz: bands [0, 10), [5, 20), [10, 40), [20, 65). A band that the last call did not
// flag joins when more than the threshold share of its bins are candidates and its power has grown
// strictly more than fourfold over its baseline; a flagged band is left as it is.
TEST(TransientPreProcessor, JoinsBandsGrownOverTheirBaseline) {
  TransientPreProcessor p(65, 32000.0, 0.9);
  // Flags band 3 alone: 41 of its 45 bins.
  BitSet flagged(65);
  for (int k = 20; k < 61; ++k) {
    flagged.set(k);
  }
  p.preProcess(flagged);
  ASSERT_EQ(setBits(p.getFlaggedBands()), std::vector<int>{3});
  // Candidates: all of band 0, 13 of band 1's 15 (the rule needs 14), 28 of band 2's 30.
  BitSet candidates(65);
  candidates.setRange(0, 40);
  candidates.clear(18);
  candidates.clear(19);
  std::vector<float> power(65, 1.0f);
  std::vector<double> before(4);
  p.bandPowers(power, before);
  EXPECT_EQ(before, (std::vector<double>{10.0, 15.0, 30.0, 45.0}));
  // Band 0 grown fivefold, band 1 fivefold but one candidate short, band 2 exactly fourfold.
  for (int k = 0; k < 10; ++k) {
    power[static_cast<std::size_t>(k)] = 5.0f;
  }
  for (int k = 10; k < 40; ++k) {
    power[static_cast<std::size_t>(k)] = k < 20 ? 5.0f : 4.0f;
  }
  // Band 2 now holds 10 × 5 + 20 × 4 = 130, four times 32.5.
  std::vector<double> baseline{10.0, 15.0, 32.5, 0.0};
  BitSet bins = flagged;
  p.joinGrownBands(bins, candidates, power, baseline, TransientPreProcessor::kOnsetGrowth);
  std::vector<int> expected = range(0, 10);
  const std::vector<int> band3 = range(20, 65);
  expected.insert(expected.end(), band3.begin(), band3.end());
  EXPECT_EQ(setBits(bins), expected);
  // Short spans fail before anything changes.
  EXPECT_THROW(p.bandPowers(std::vector<float>(64, 1.0f), before), ploven::common::utils::InvalidArgument);
  EXPECT_THROW(p.joinGrownBands(bins, candidates, power, std::vector<double>(3, 0.0), TransientPreProcessor::kOnsetGrowth),
               ploven::common::utils::InvalidArgument);

  // Excused bins leave the band's width that the rule takes its share of, and nothing else.
  struct Excused {
    const char* name;
    std::vector<int> counts;
    std::vector<int> reported;
  };
  const Excused excused[] = {
      {"zeros keep the rule", {0, 0, 0, 0}, expected},
      {"one bin lets band 1's 13 of 15 pass: the bound falls from 13.5 to 12.6", {0, 1, 0, 0}, range(0, 65)},
      {"band 2 wholly excused still has not grown more than fourfold", {0, 0, 30, 0}, expected},
      {"every band wholly excused: band 1 joins, the flagged band 3 stays as it is", {10, 15, 30, 45}, range(0, 65)},
  };
  for (const Excused& c : excused) {
    SCOPED_TRACE(c.name);
    BitSet joined = flagged;
    p.joinGrownBands(joined, candidates, power, baseline, TransientPreProcessor::kOnsetGrowth, c.counts);
    EXPECT_EQ(setBits(joined), c.reported);
  }
  for (const std::vector<int>& counts :
       {std::vector<int>{0, 16, 0, 0}, std::vector<int>{0, -1, 0, 0}, std::vector<int>{0, 1, 0}}) {
    BitSet joined = flagged;
    EXPECT_THROW(
        p.joinGrownBands(joined, candidates, power, baseline, TransientPreProcessor::kOnsetGrowth, counts),
        ploven::common::utils::InvalidArgument);
    EXPECT_EQ(setBits(joined), setBits(flagged));
  }
}
