#include "vrex/fourier/ShellHeapCore.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstdint>
#include <limits>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

using vrex::fourier::ShellHeapCore;

namespace {

// The merge's decisions as its hooks report them, one step after the other.
struct Recorder {
  int binCount;
  std::vector<int> order;
  std::vector<int> timeSteps;
  std::vector<int> frequencySteps;
  void listPick(int m) { order.push_back(m); }
  void timeStep(int m) { timeSteps.push_back(m); }
  void heapPop(int m) { order.push_back(m + binCount); }
  void frequencyStep(int m, int nb) {
    frequencySteps.push_back(m);
    frequencySteps.push_back(nb);
  }
};

struct Lcg {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  float power(uint32_t levels) { return static_cast<float>(next() % levels) * 0.25f; }
};

enum class Powers { kDistinct, kTies, kZeros };

void fill(std::span<float> power, Powers kind, Lcg& random) {
  // An odd multiple modulo 2^24 is a permutation, so the distinct powers stay distinct.
  const uint32_t salt = random.next();
  uint32_t k = 0;
  for (float& p : power) {
    switch (kind) {
      case Powers::kDistinct: p = static_cast<float>((k++ * 40503u + salt) & 0xffffffu) * 0x1p-20f; break;
      case Powers::kTies: p = random.power(6); break;
      case Powers::kZeros: p = random.next() % 4 == 0 ? random.power(1000) : 0.0f; break;
    }
  }
}

}  // namespace

// The recorded merge takes every step the hook-driven merge takes, in the same order, on
// frames whose powers are distinct (a queue by rank), tied or mostly zero (the heap), with the
// previous frame's order sorted, partly out of order (as a released transient leaves it) or
// shuffled, and spectra as small as one bin and across the queues' word and summary edges.
TEST(ShellHeapCore, RecordedMergeTakesTheHookedMergesSteps) {
  Lcg random{7u};
  int ranked = 0;
  int tied = 0;
  for (int binCount : {1, 2, 3, 17, 64, 65, 129, 1025, 4097, 4161}) {
    ShellHeapCore core(1.5, 2 * (binCount - 1), 4);
    ASSERT_EQ(core.getBinCount(), binCount);
    core.startProcessing();
    const auto n = static_cast<std::size_t>(binCount);
    std::vector<int> order(n);
    std::vector<int> list(n);
    std::vector<int> recordedOrder(2 * n);
    std::vector<int> recordedTimes(n);
    std::vector<int> recordedFrequencies(2 * n);
    // Two distinct frames in a row: the sort after a tie frame need not find its keys distinct.
    const Powers kinds[] = {Powers::kDistinct, Powers::kDistinct, Powers::kTies, Powers::kZeros};
    for (int frame = 0; frame < 16; ++frame) {
      SCOPED_TRACE("bins " + std::to_string(binCount) + ", frame " + std::to_string(frame));
      const Powers kind = kinds[frame % 4];
      fill(core.prevPower(), kinds[(frame / 4) % 4], random);
      fill(core.curPower(), kind, random);
      // The list: sorted by previous power, then some entries moved or all shuffled.
      std::iota(list.begin(), list.end(), 0);
      core.sortByPower(list, core.prevPower());
      for (std::size_t i = 0; i + 1 < n && frame % 3 != 0; i += frame % 3 == 1 ? 7 : 1) {
        std::swap(list[i], list[random.next() % n]);
      }
      std::iota(order.begin(), order.end(), 0);
      core.sortByCurrentPower(order);
      (kind == Powers::kDistinct ? ranked : tied) += 1;

      Recorder hooked{binCount, {}, {}, {}};
      core.merge(list, hooked);
      ShellHeapCore::MergeRecord record{recordedOrder, recordedTimes, recordedFrequencies};
      core.recordMerge(list, record);
      ASSERT_EQ(hooked.order, recordedOrder);
      ASSERT_EQ(record.timeStepCount, static_cast<int>(hooked.timeSteps.size()));
      ASSERT_EQ(record.frequencyStepCount * 2, static_cast<int>(hooked.frequencySteps.size()));
      EXPECT_TRUE(std::equal(hooked.timeSteps.begin(), hooked.timeSteps.end(), recordedTimes.begin()));
      EXPECT_TRUE(std::equal(hooked.frequencySteps.begin(), hooked.frequencySteps.end(), recordedFrequencies.begin()));
      // Both leave their queue empty for the next frame.
      Recorder again{binCount, {}, {}, {}};
      core.merge(list, again);
      EXPECT_EQ(again.order, hooked.order);
    }
  }
  EXPECT_GT(ranked, 0);
  EXPECT_GT(tied, 0);
}

// A NaN previous power that meets an empty queue fails as the heap's poll does, ranked or not.
TEST(ShellHeapCore, RecordedMergeFailsOnANaNListPowerWithAnEmptyQueue) {
  for (bool distinct : {true, false}) {
    SCOPED_TRACE(distinct ? "ranked" : "heap");
    ShellHeapCore core(1.0, 16, 4);
    core.startProcessing();
    const int n = core.getBinCount();
    std::vector<int> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    for (int k = 0; k < n; ++k) {
      core.curPower()[static_cast<std::size_t>(k)] = distinct ? static_cast<float>(n - k) : 1.0f;
      core.prevPower()[static_cast<std::size_t>(k)] = std::numeric_limits<float>::quiet_NaN();
    }
    core.sortByCurrentPower(order);
    std::vector<int> recordedOrder(static_cast<std::size_t>(2 * n));
    std::vector<int> recordedTimes(static_cast<std::size_t>(n));
    std::vector<int> recordedFrequencies(static_cast<std::size_t>(2 * n));
    ShellHeapCore::MergeRecord record{recordedOrder, recordedTimes, recordedFrequencies};
    EXPECT_THROW(core.recordMerge(order, record), ploven::common::utils::InvalidState);
  }
}

// The time steps of a list of bins, in lanes, give every bin the bits of the one-bin step: over
// list lengths that leave every remainder by four, phases at the wrap edges, huge and
// non-finite phases whose remainder the lanes refuse, and previous outputs of every kind.
TEST(ShellHeapCore, TimeStepsOfAListMatchTheOneBinStepBitForBit) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float edges[] = {0.0f,       -0.0f,      1e-45f,     3.1415925f, 3.1415927f, 3.141593f, -3.1415925f,
                         -3.1415927f, -3.141593f, 6.2831855f, -6.2831855f, 12.566371f, 1e7f,      1e8f,
                         1.5e8f,     -1e9f,      1e30f,      kInf,       -kInf,      kNaN};
  Lcg random{11u};
  const auto pick = [&random, &edges](int mode) {
    switch (mode) {
      case 0: return edges[random.next() % (sizeof(edges) / sizeof(edges[0]))];
      case 1: return (static_cast<float>(random.next()) * 0x1p-24f - 0.5f) * 2.0f * 3.1415927f;
      default: return (static_cast<float>(random.next()) * 0x1p-24f - 0.5f) * 400.0f;
    }
  };
  for (int inputHop : {1, 37, 256}) {
    ShellHeapCore core(1.5, 4096, 16);
    core.startProcessing();
    core.beginFrame(inputHop);
    const auto n = static_cast<std::size_t>(core.getBinCount());
    for (int round = 0; round < 40; ++round) {
      SCOPED_TRACE("hop " + std::to_string(inputHop) + ", round " + std::to_string(round));
      const int mode = round % 3;
      for (std::size_t k = 0; k < n; ++k) {
        core.phase()[k] = pick(random.next() % 8 == 0 ? 0 : mode);
        core.prevPhase()[k] = pick(random.next() % 8 == 0 ? 0 : mode);
        core.prevOut()[k] = marlith::math::Cmplx(pick(random.next() % 8 == 0 ? 0 : 1), pick(random.next() % 8 == 0 ? 0 : 2));
      }
      std::vector<int> bins(n);
      std::iota(bins.begin(), bins.end(), 0);
      for (std::size_t i = n - 1; i > 0; --i) {
        std::swap(bins[i], bins[random.next() % (i + 1)]);
      }
      bins.resize(static_cast<std::size_t>(round) * 37 % n + static_cast<std::size_t>(round % 4));
      core.calculateOutputPhases(bins);
      const std::vector<double> listed(core.outPhase().begin(), core.outPhase().end());
      for (const int m : bins) {
        core.outPhase()[static_cast<std::size_t>(m)] = 0.0;
        core.calculateOutputPhases(m);
        ASSERT_EQ(std::bit_cast<uint64_t>(listed[static_cast<std::size_t>(m)]),
                  std::bit_cast<uint64_t>(core.outPhase()[static_cast<std::size_t>(m)]))
            << "bin " << m << ": " << listed[static_cast<std::size_t>(m)] << " against "
            << core.outPhase()[static_cast<std::size_t>(m)];
      }
    }
  }
}
