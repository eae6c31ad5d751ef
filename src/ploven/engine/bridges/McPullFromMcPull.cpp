/*
 * Sits on both sides of a pull plugin: the host pulls through process, and the plugin pulls its
 * input back through readSamples on the same object. startProcessing picks the target of the
 * pulls, either the plugin itself or an adapter that re-buffers. process then stores the host's
 * source, drops the output latency once and forwards the call. readSamples reads that stored
 * source and adds the input padding, so process must have set it first.
 */
#include "ploven/engine/bridges/McPullFromMcPull.h"

#include <algorithm>
#include <string>

#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/common/utils/Exceptions.h"

namespace ploven::engine::bridges {

using common::IoDirection;

const common::reflect::ClassDecl& McPullFromMcPull::declaration() {
  static const common::reflect::ClassDecl decl(
      common::reflect::ClassBuilder<McPullFromMcPull>("ploven::engine::bridges::McPullFromMcPull")
          .implements<PluginToHostWrapper, host::effect::IPullEffect>());
  return decl;
}

void McPullFromMcPull::init(common::reflect::Instance plugin, const common::reflect::InterfaceDecl& hostInterface,
                            std::shared_ptr<const utils::Properties> properties,
                            plugin::opt::thread::IMtContext& mtContext) {
  // The typed pointer is taken before the instance is moved into the base class, and stored only
  // once the base's init has succeeded.
  auto* pull = plugin.as<plugin::IMultiChanPullEffect>();
  if (pull == nullptr) {
    throw common::utils::TypeMismatch((plugin ? plugin.classDecl().name() : std::string("null")) +
                                      " is not a ploven::plugin::IMultiChanPullEffect");
  }
  PluginToHostWrapper::init(std::move(plugin), hostInterface, std::move(properties), mtContext);
  m_plugin = pull;
}

void McPullFromMcPull::startProcessing(const host::IProcessingInfo& info) {
  PluginToHostWrapper::startProcessing(info);
  // Read at each start, so a restart skips the output latency again and restores the full input
  // padding.
  m_outputLatencyToSkip = getLatency(IoDirection::OUTPUT);
  m_inputLatencyPadding = getLatency(IoDirection::INPUT);
  m_maxChunkLength = getActualMaxChunkLength();
  // Latency alone also calls for the adapter: the skip in process pulls a block as long as the
  // latency, which need not be the plugin's chunk length.
  if (needsRebuffering() || m_outputLatencyToSkip >= 1) {
    m_adapter = std::make_unique<RebufferingPullAdapter>(*this, info);
    m_pullTarget = m_adapter.get();
  } else {
    m_pullTarget = m_plugin;
  }
}

int32_t McPullFromMcPull::process(common::IMultiChanAudioSource& source, const common::AudioBlock& output) {
  if (!hasBegun()) {
    if (hostInfo() == nullptr) {
      throw common::utils::NullReference("This plugin has not been loaded");
    }
    beginProcessing(*hostInfo());
  }
  if (output.channels() == 0) {
    throw common::utils::OutOfRange("no output channel");
  }
  if (output.frames() > m_maxChunkLength) {
    throw common::utils::InvalidArgument(
        "Host error: the given array length is greater than the maximum length specified by the IProcessingInfo "
        "object passed to startProcessing()");
  }
  if (m_pullTarget == nullptr) {
    throw common::utils::InvalidState("This plugin has not been started");
  }
  // Must be set before any pull, the skipped one included, because the plugin is given this bridge
  // as its source and its reads end up here.
  m_hostSource = &source;
  if (m_outputLatencyToSkip >= 1) {
    // Once, on the first call: the plugin's first output frames are its latency and are dropped.
    common::AudioBuffer scratch(output.channels(), m_outputLatencyToSkip);
    // With latency 100 and chunk length 512, the adapter runs the plugin for one 512-frame block
    // and gives up frames 0 to 99; the host's output then starts at frame 100 of that block. The
    // count is cleared only afterwards, so a pull that throws is tried again on the next call.
    m_pullTarget->process(*this, scratch.view());
    m_outputLatencyToSkip = 0;
  }
  return m_pullTarget->process(*this, output);
}

int32_t McPullFromMcPull::readSamples(const common::AudioBlock& buffers) {
  if (m_hostSource == nullptr) {
    throw common::utils::NullReference("no host source");
  }
  int32_t n = m_hostSource->readSamples(buffers);
  const int32_t length = buffers.frames();
  // The input latency is made up with zeros after the end of the host's input, spread over as
  // many short reads as it takes.
  if (n < length && m_inputLatencyPadding >= 1) {
    if (n < 0) {
      // Zeros would have to start before the block; the padding is kept for a sound read.
      throw common::utils::OutOfRange("host source returned " + std::to_string(n) + " frames");
    }
    // A short read is taken as the end of input. Asked for 512 frames with 200 delivered and 400
    // of padding left, it adds 312 zeros and returns 512; the next read, with nothing from the
    // host, adds the last 88.
    const int32_t pad = std::min(length - n, m_inputLatencyPadding);
    for (int c = 0; c < buffers.channels(); ++c) {
      const auto channel = buffers.channel(c);
      std::fill(channel.begin() + n, channel.begin() + n + pad, 0.0f);
    }
    m_inputLatencyPadding -= pad;
    n += pad;
  }
  // The count reported includes the padding, as the plugin sees it.
  processed(n);
  return n;
}

common::AudioStreamFormat McPullFromMcPull::getAudioFormat() {
  if (m_hostSource == nullptr) {
    throw common::utils::NullReference("no host source");
  }
  return m_hostSource->getAudioFormat();
}

void McPullFromMcPull::close() {
  if (m_hostSource == nullptr) {
    throw common::utils::NullReference("no host source");
  }
  m_hostSource->close();
}

// The adapter sizes its block with this on its first pull. The result is at least 1, which its
// copy loop needs to advance.
int32_t McPullFromMcPull::getChunkLength(const host::IProcessingInfo& info) {
  const int32_t preferred = getPreferredChunkLength();
  if (preferred >= 1) {
    return preferred;
  }
  const int32_t host = info.getPreferredHostChunkLength();
  return host >= 1 ? host : 2048;
}

}  // namespace ploven::engine::bridges
