/*
 * Checks that the squared magnitudes of all channels are summed bin by bin into a caller-supplied
 * array, and that mismatched shapes are refused.
 */
#include "vrex/pyramid/PeakPicker.h"

#include <gtest/gtest.h>

#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::pyramid {
namespace {

using marlith::math::Cmplx;
using ploven::common::PlanarView;

TEST(PeakPickerTest, SumsThePowerOfEveryChannelPerBin) {
  std::vector<Cmplx> left = {{3.0f, 4.0f}, {0.0f, -1.0f}, {0.5f, 0.0f}};
  std::vector<Cmplx> right = {{1.0f, 0.0f}, {-2.0f, 2.0f}, {0.0f, 0.0f}};
  Cmplx* rows[] = {left.data(), right.data()};
  std::vector<float> power(3, -1.0f);
  // Bin 0 is 9 + 16 + 1 = 26 and bin 1 is 1 + 4 + 4 = 9.
  PeakPicker::fillPowerMags(PlanarView<Cmplx>(rows, 2, 3), power);
  EXPECT_EQ((std::vector<float>{26.0f, 9.0f, 0.25f}), power);

  // Reusing the filled array shows that old values are overwritten: 25, not 26 + 25.
  PeakPicker::fillPowerMags(PlanarView<Cmplx>(rows, 1, 3), power);
  EXPECT_EQ((std::vector<float>{25.0f, 1.0f, 0.25f}), power);
}

TEST(PeakPickerTest, RejectsAPowerArrayOfAnotherLength) {
  std::vector<Cmplx> spectrum(5);
  Cmplx* rows[] = {spectrum.data()};
  std::vector<float> power(4, 7.0f);
  EXPECT_THROW(PeakPicker::fillPowerMags(PlanarView<Cmplx>(rows, 1, 5), power),
               ploven::common::utils::InvalidArgument);
  // The length is checked before anything is written.
  EXPECT_EQ(std::vector<float>(4, 7.0f), power);
  // The lengths agree here, so only the missing channel can cause the throw.
  EXPECT_THROW(PeakPicker::fillPowerMags(PlanarView<Cmplx>(rows, 0, 4), power), ploven::common::utils::OutOfRange);
}

}  // namespace
}  // namespace vrex::pyramid
