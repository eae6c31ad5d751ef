#include "vrex/utils/resample/ResampledProcessingInfo.h"

#include <gtest/gtest.h>

#include <memory>

namespace vrex::utils::resample {
namespace {

class FullRateInfo final : public ploven::plugin::IProcessingInfo {
 public:
  int32_t getNumberOfChannels() const override { return 6; }
  double getSampleRate() const override { return 96000.0; }
};

// The reduced rate replaces the stream's, the channels stay, and the settings outlive the
// full-rate object they were made from.
TEST(ResampledProcessingInfoTest, ReportsTheReducedRateAndTheStreamChannels) {
  auto full = std::make_unique<FullRateInfo>();
  const ResampledProcessingInfo reduced(*full, full->getSampleRate() / static_cast<double>(static_cast<float>(4)));
  full.reset();
  EXPECT_EQ(reduced.getNumberOfChannels(), 6);
  EXPECT_EQ(reduced.getSampleRate(), 24000.0);
}

}  // namespace
}  // namespace vrex::utils::resample
