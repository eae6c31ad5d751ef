#include "marlith/dsp/fft/UnityRoots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "marlith/dsp/fft/KestFFT.h"
#include "ploven/common/utils/Exceptions.h"

using marlith::dsp::fft::KestFFT;
using marlith::dsp::fft::UnityRoots;

namespace {

// |table[k] − e^(2πik/N)| over the whole table.
double worstError(const UnityRoots::Table& table, int N) {
  double worst = 0.0;
  for (std::size_t k = 0; k < table.size(); k++) {
    const double angle = 2.0 * std::numbers::pi * static_cast<double>(k) / N;
    worst = std::fmax(worst, std::hypot(table[k].re - std::cos(angle), table[k].im - std::sin(angle)));
  }
  return worst;
}

}  // namespace

TEST(UnityRoots, OneInstance) {
  UnityRoots* seen[4] = {};
  std::vector<std::thread> threads;
  for (auto& slot : seen) {
    threads.emplace_back([&slot] { slot = &UnityRoots::getInstance(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (UnityRoots* p : seen) {
    EXPECT_EQ(p, &UnityRoots::getInstance());
  }
}

TEST(UnityRoots, TablesAreRootsOfUnity) {
  UnityRoots& roots = UnityRoots::getInstance();
  for (int N : {4, 6, 1000, 4096, 1 << 20}) {
    const auto table = roots.getRoots(N, N / 4);
    ASSERT_EQ(table->size(), static_cast<std::size_t>(N / 4));
    EXPECT_EQ((*table)[0], marlith::math::Cmplx(1.0f, 0.0f));
    // The recurrence in double drifts far less than a float ulp even after 2^18 steps.
    EXPECT_LT(worstError(*table, N), 1.5e-7) << N;
  }
}

TEST(UnityRoots, LiveTablesAreSharedAndExtended) {
  UnityRoots& roots = UnityRoots::getInstance();
  const auto shorter = roots.getRoots(997, 40);
  EXPECT_EQ(roots.getRoots(997, 40), shorter);
  EXPECT_EQ(roots.getRoots(997, 10), shorter);

  const auto longer = roots.getRoots(997, 200);
  ASSERT_EQ(longer->size(), 200u);
  ASSERT_EQ(shorter->size(), 40u);
  for (std::size_t k = 0; k < 40; k++) {
    EXPECT_EQ((*longer)[k], (*shorter)[k]) << k;
  }
  EXPECT_LT(worstError(*longer, 997), 1.5e-7);
  EXPECT_EQ(roots.getRoots(997, 100), longer);

  // Built in one run instead, the entries beyond the old end may differ in the last bit only.
  const auto direct = roots.getRoots(1994, 400);
  for (std::size_t k = 0; k < 200; k++) {
    EXPECT_NEAR((*direct)[2 * k].re, (*longer)[k].re, 1.2e-7f) << k;
    EXPECT_NEAR((*direct)[2 * k].im, (*longer)[k].im, 1.2e-7f) << k;
  }
}

TEST(UnityRoots, ConcurrentRequestsGetOneTable) {
  std::shared_ptr<const UnityRoots::Table> got[8];
  std::vector<std::thread> threads;
  for (auto& slot : got) {
    threads.emplace_back([&slot] { slot = UnityRoots::getInstance().getRoots(12345, 3000); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (const auto& t : got) {
    EXPECT_EQ(t, got[0]);
  }
}

// Creating n = 256 first leaves the table of length 1024 at 128 entries, and n = 512 extends
// it; both transforms then meet the convention (the FFT tests check that in detail).
TEST(UnityRoots, TransformsGrowTheTableOfTheirWrapper) {
  KestFFT small(256);
  const auto before = UnityRoots::getInstance().getRoots(1024, 1);
  EXPECT_EQ(before->size(), 128u);
  KestFFT large(512);
  const auto after = UnityRoots::getInstance().getRoots(1024, 1);
  EXPECT_EQ(after->size(), 256u);
  EXPECT_LT(worstError(*after, 1024), 1.5e-7);
}

TEST(UnityRoots, BadRequests) {
  EXPECT_THROW(UnityRoots::getInstance().getRoots(0, 1), ploven::common::utils::InvalidArgument);
  EXPECT_THROW(UnityRoots::getInstance().getRoots(8, -1), ploven::common::utils::InvalidArgument);
}
