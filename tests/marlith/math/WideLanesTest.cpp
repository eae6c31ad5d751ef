#include "marlith/math/WideLanes.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/math/CmplxLanes.h"
#include "marlith/math/Lanes.h"

using marlith::math::Cmplx;
using marlith::math::CmplxLanes;
using marlith::math::WideLanes;

namespace {

constexpr float kInf = std::numeric_limits<float>::infinity();
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// A 32-bit LCG's states as raw float bits, or as uniform floats in [lo, hi).
struct Bits {
  uint32_t state;
  uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state;
  }
  float raw() { return std::bit_cast<float>(next()); }
  float uniform(float lo, float hi) { return lo + (hi - lo) * (static_cast<float>(next() >> 8) * 0x1p-24f); }
};

}  // namespace

// The four-lane arctangent against the scalar one, every bit: the branch edges of the kernel,
// zeros, subnormals, extremes and non-finite parts in every sign, then random bit patterns and
// the small values of quiet spectra.
TEST(WideLanes, PhasesMatchTheScalarArctangentBitForBit) {
  if (!WideLanes::available()) {
    GTEST_SKIP() << "no AVX on this processor";
  }
  const float edges[] = {0.0f, 1e-45f, 1.17549435e-38f, 1e-30f, 0.41421354f, 0.41421357f, 0.4142136f, 1.0f,
                         2.4142134f, 2.4142137f, 2.414214f, 3.0f, 1e30f, 3.4028235e38f, kInf, kNaN};
  std::vector<Cmplx> values;
  for (float re : edges) {
    for (float im : edges) {
      for (float sr : {1.0f, -1.0f}) {
        for (float si : {1.0f, -1.0f}) values.emplace_back(sr * re, si * im);
      }
    }
  }
  Bits bits{99u};
  for (int i = 0; i < 400000; ++i) {
    const float re = i % 3 == 0 ? bits.raw() : bits.uniform(-1e-3f, 1e-3f);
    const float im = i % 2 == 0 ? bits.raw() : bits.uniform(-1e-3f, 1e-3f);
    values.emplace_back(re, im);
  }
  values.resize(values.size() - values.size() % 4);
  std::vector<float> phases(values.size() + 1, 7.0f);
  WideLanes::phases(&values.data()->re, phases.data(), values.size());
  int64_t mismatches = 0;
  for (std::size_t k = 0; k < values.size(); ++k) {
    mismatches += std::bit_cast<uint32_t>(phases[k]) != std::bit_cast<uint32_t>(values[k].phiApprox()) ? 1 : 0;
  }
  EXPECT_EQ(mismatches, 0) << "of " << values.size();
  EXPECT_EQ(phases.back(), 7.0f);
}

// The four-lane rotations against the two-lane ones, every bit, over the angles the engines
// produce, angles near quarter turns, and output phases far from the analysis phase; four bins
// with an angle the lanes refuse stop the run there.
TEST(WideLanes, UnitRotationsMatchTheTwoLaneOnesAndStopAtRefusedLanes) {
  if (!WideLanes::available()) {
    GTEST_SKIP() << "no AVX on this processor";
  }
  Bits bits{4242u};
  const std::size_t count = 400000;
  std::vector<double> outPhase(count);
  std::vector<float> phase(count);
  for (std::size_t b = 0; b < count; ++b) {
    phase[b] = bits.uniform(-3.1415927f, 3.1415927f);
    switch (b % 4) {
      case 0:
        outPhase[b] = static_cast<double>(bits.uniform(-4.0e4f, 4.0e4f)) * 1.0000001;
        break;
      case 1:
        outPhase[b] = static_cast<double>(static_cast<int>(bits.next() % 200000u) - 100000) * 1.5707963267948966 +
                      static_cast<double>(phase[b]);
        break;
      case 2:
        outPhase[b] = static_cast<double>(bits.uniform(-8.0f, 8.0f));
        break;
      default:
        outPhase[b] = static_cast<double>(bits.uniform(-1.0e7f, 1.0e7f));
        break;
    }
  }
  std::vector<Cmplx> wide(count + 1, Cmplx(5.0f, 5.0f));
  ASSERT_EQ(WideLanes::unitRotations(outPhase.data(), phase.data(), &wide.data()->re, count), count);
  int64_t mismatches = 0;
  for (std::size_t b = 0; b < count; b += 2) {
    const __m128d analysis = _mm_cvtps_pd(_mm_setr_ps(phase[b], phase[b + 1], 0.0f, 0.0f));
    Cmplx pair[2];
    CmplxLanes::toCartesianApproxUnitPair(_mm_cvtpd_ps(_mm_sub_pd(_mm_loadu_pd(&outPhase[b]), analysis)), pair);
    for (int i = 0; i < 2; ++i) {
      mismatches += std::bit_cast<uint64_t>(pair[i]) != std::bit_cast<uint64_t>(wide[b + i]) ? 1 : 0;
    }
  }
  EXPECT_EQ(mismatches, 0) << "of " << count;
  EXPECT_EQ(std::bit_cast<uint64_t>(wide[count]), std::bit_cast<uint64_t>(Cmplx(5.0f, 5.0f)));

  // One refused angle (1e8 and beyond, infinite, NaN) in the third group of four: the first
  // eight bins are done, nothing from the refused group on is written.
  for (const double refused : {1.0e8, -2.0e9, static_cast<double>(kInf), static_cast<double>(kNaN)}) {
    std::vector<double> out(16, 0.25);
    std::vector<float> ph(16, 0.0f);
    out[9] = refused;
    std::vector<Cmplx> rot(16, Cmplx(5.0f, 5.0f));
    EXPECT_EQ(WideLanes::unitRotations(out.data(), ph.data(), &rot.data()->re, 16), 8u) << refused;
    for (std::size_t b = 8; b < 16; ++b) EXPECT_EQ(rot[b].re, 5.0f) << refused << " " << b;
    Cmplx quarter(1.0f, 0.25f);
    quarter.toCartesianApprox();
    EXPECT_EQ(std::bit_cast<uint64_t>(rot[7]), std::bit_cast<uint64_t>(quarter));
  }
}
