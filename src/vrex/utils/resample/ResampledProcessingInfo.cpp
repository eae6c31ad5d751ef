/*
 * Takes only the channel count from info; its sample rate is ignored in favour of the argument.
 */
#include "vrex/utils/resample/ResampledProcessingInfo.h"

namespace vrex::utils::resample {

ResampledProcessingInfo::ResampledProcessingInfo(const ploven::plugin::IProcessingInfo& info, double sampleRate)
    : m_channels(info.getNumberOfChannels()), m_sampleRate(sampleRate) {}

}  // namespace vrex::utils::resample
