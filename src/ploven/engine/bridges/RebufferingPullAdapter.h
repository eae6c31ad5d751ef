#pragma once

#include <cstdint>

#include "ploven/common/PlanarView.h"
#include "ploven/host/IProcessingInfo.h"
#include "ploven/plugin/IMultiChanPullEffect.h"

namespace ploven::engine::bridges {

class McPullFromMcPull;

// Runs the plugin in blocks of its own chunk length and hands the output out in blocks of any
// length. Counts only the frames the plugin reported as valid.
class RebufferingPullAdapter final : public plugin::IMultiChanPullEffect {
 public:
  RebufferingPullAdapter(McPullFromMcPull& bridge, const host::IProcessingInfo& hostInfo)
      : m_bridge(bridge), m_hostInfo(hostInfo) {}

  // The block is made on the first call, with that call's channel count; OutOfRange for a later
  // call with more channels.
  int32_t process(common::IMultiChanAudioSource& source, const common::AudioBlock& output) override;

 private:
  common::AudioBuffer m_block;
  bool m_allocated = false;
  McPullFromMcPull& m_bridge;
  const host::IProcessingInfo& m_hostInfo;
  int32_t m_readPosition = 0;
  int32_t m_validFrames = 0;
};

}  // namespace ploven::engine::bridges
