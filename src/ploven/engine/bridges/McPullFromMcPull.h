#pragma once

#include <cstdint>
#include <memory>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/engine/PluginToHostWrapper.h"
#include "ploven/engine/bridges/RebufferingPullAdapter.h"
#include "ploven/host/effect/IPullEffect.h"
#include "ploven/plugin/IMultiChanPullEffect.h"

namespace ploven::engine::bridges {

// A multi-channel pull plugin presented as a multi-channel pull host effect. It lines the
// plugin's latency up with the host's stream (output latency dropped at the start, input latency
// padded with zeros after the end of input), checks the host's block length and re-buffers so
// that the plugin always runs in its own chunk length. It is also the plugin's source: reads go
// to the host's source of the current call.
class McPullFromMcPull final : public PluginToHostWrapper,
                               public host::effect::IPullEffect,
                               public common::IMultiChanAudioSource {
 public:
  McPullFromMcPull() = default;

  // TypeMismatch when the plugin is not an IMultiChanPullEffect.
  void init(common::reflect::Instance plugin, const common::reflect::InterfaceDecl& hostInterface,
            std::shared_ptr<const utils::Properties> properties, plugin::opt::thread::IMtContext& mtContext) override;

  void startProcessing(const host::IProcessingInfo& info) override;
  // On the first call also begins processing and drops the output latency.
  int32_t process(common::IMultiChanAudioSource& source, const common::AudioBlock& output) override;

  // The plugin's reads, padded with zeros after the end of the host's input.
  int32_t readSamples(const common::AudioBlock& buffers) override;
  // The host source's; NullReference before the first process call.
  common::AudioStreamFormat getAudioFormat() override;
  void close() override;

  // Frames: the preferred chunk length if at least 1, else the host's preferred length if at
  // least 1, else 2048.
  int32_t getChunkLength(const host::IProcessingInfo& info);
  plugin::IMultiChanPullEffect& pullPlugin() const { return *m_plugin; }

  // For inspection: what start decided.
  int32_t outputLatencyToSkip() const { return m_outputLatencyToSkip; }
  int32_t inputLatencyPadding() const { return m_inputLatencyPadding; }
  int32_t maxChunkLength() const { return m_maxChunkLength; }
  bool rebuffers() const { return m_adapter != nullptr; }

  static const common::reflect::ClassDecl& declaration();

 private:
  plugin::IMultiChanPullEffect* m_plugin = nullptr;
  int32_t m_outputLatencyToSkip = 0;
  plugin::IMultiChanPullEffect* m_pullTarget = nullptr;
  std::unique_ptr<RebufferingPullAdapter> m_adapter;
  common::IMultiChanAudioSource* m_hostSource = nullptr;
  int32_t m_inputLatencyPadding = 0;
  int32_t m_maxChunkLength = 0;
};

}  // namespace ploven::engine::bridges
