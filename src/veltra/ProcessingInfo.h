#pragma once

#include <cstdint>

#include "ploven/host/IProcessingInfo.h"
#include "veltra/VeltraInputInfo.h"

namespace veltra {

// What the library promises the plugin framework at load and at start: the engine's rate and
// channel count, and no chunk-length wishes (any block of 1 frame or more, no preferred length).
class ProcessingInfo final : public ploven::host::IProcessingInfo {
 public:
  explicit ProcessingInfo(const VeltraInputInfo& inputInfo) : m_inputInfo(inputInfo) {}

  float getSampleRate() const override { return m_inputInfo.sampleRate; }
  int32_t getNumberOfChannels() const override { return m_inputInfo.channels; }
  int32_t getMinimumChunkLength() const override { return 1; }
  int32_t getPreferredHostChunkLength() const override { return -1; }

  const VeltraInputInfo& inputInfo() const { return m_inputInfo; }

 private:
  VeltraInputInfo m_inputInfo;
};

}  // namespace veltra
