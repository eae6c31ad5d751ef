#pragma once

#include <cstdint>

#include "ploven/engine/bridges/chan/expand/IChanPartInfo.h"
#include "ploven/engine/storage/PluginStorage.h"
#include "ploven/host/IProcessingInfo.h"
#include "ploven/plugin/IProcessingInfo.h"
#include "ploven/plugin/opt/thread/IMtContext.h"

namespace ploven::engine {

// What a plugin is given as its processing info: the host's settings, seen from the plugin.
class ProcessingInfoBridge final : public plugin::IProcessingInfo, public bridges::chan::expand::IChanPartInfo {
 public:
  ProcessingInfoBridge(const host::IProcessingInfo& hostInfo, storage::PluginStorage& storage,
                       plugin::opt::thread::IMtContext& mtContext)
      : m_hostInfo(hostInfo), m_storage(storage), m_mtContext(mtContext) {}

  int32_t getNumberOfChannels() const override { return m_hostInfo.getNumberOfChannels(); }
  // The host's float rate widened, Hz.
  double getSampleRate() const override { return static_cast<double>(m_hostInfo.getSampleRate()); }
  int32_t getTotalNbChannels() const override { return m_hostInfo.getNumberOfChannels(); }

  // The smallest multiple of a plugin's chunk length n that is not below the host's minimum
  // chunk length; -1 for n < 0, ArithmeticError for n = 0.
  int32_t adaptPluginLength(int32_t n) const;

  const host::IProcessingInfo& hostInfo() const { return m_hostInfo; }
  storage::PluginStorage& storage() const { return m_storage; }
  plugin::opt::thread::IMtContext& mtContext() const { return m_mtContext; }

 private:
  const host::IProcessingInfo& m_hostInfo;
  storage::PluginStorage& m_storage;
  plugin::opt::thread::IMtContext& m_mtContext;
};

}  // namespace ploven::engine
