#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ploven/common/IoDirection.h"
#include "ploven/common/reflect/Instance.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/engine/ProcessingInfoBridge.h"
#include "ploven/engine/storage/PluginStorage.h"
#include "ploven/engine/utils/Properties.h"
#include "ploven/host/effect/IEffect.h"
#include "ploven/plugin/opt/thread/IMtContext.h"

namespace ploven::engine {

// The base of every bridge: the host-side effect that drives one plugin instance, with the
// load, start and begin lifecycle, chunk lengths, latencies, parameters by name and the effect's
// name. The plugin's capabilities are looked up in its declaration table.
class PluginToHostWrapper : public virtual host::effect::IEffect {
 public:
  PluginToHostWrapper(const PluginToHostWrapper&) = delete;
  PluginToHostWrapper& operator=(const PluginToHostWrapper&) = delete;

  // Called by the loader once: takes the plugin, the host shape it is made for, the plugin's
  // metadata overrides and the framework's thread context (which must outlive the wrapper).
  virtual void init(common::reflect::Instance plugin, const common::reflect::InterfaceDecl& hostInterface,
                    std::shared_ptr<const utils::Properties> properties, plugin::opt::thread::IMtContext& mtContext);

  // Host infos are not copied: the host keeps each one alive while the wrapper is in use.
  void load(const host::IProcessingInfo& info) override;
  void startProcessing(const host::IProcessingInfo& info) override;
  void beginProcessing(const host::IProcessingInfo& info);
  // beginProcessing unless it has run since the last start.
  void beginIfWorth(const host::IProcessingInfo& info);

  int32_t getPreferredChunkLength() override;
  int32_t getActualChunkLength() override;
  // The actual chunk length, or 8192 when that is negative.
  int32_t getActualMaxChunkLength();

  // The plugin's longest read of its source, frames; -1 when the plugin does not tell.
  int32_t getMaxReadLength();

  double getLatencyAsDouble(common::IoDirection direction);
  // Whole frames: (int)(latency + 0.5).
  int32_t getLatency(common::IoDirection direction);
  bool needsRebuffering();

  const std::vector<std::unique_ptr<host::effect::IParameter>>& getParameters() override;
  void setParameterDefaults();
  // InvalidArgument `Unknown parameter "name"` when no parameter has that exact name.
  void setParameterValue(const std::string& name, const common::reflect::Value& value) override;
  void setParameterValue(const std::string& name, double value) override;

  // Counts frames read through the bridge while counting is on.
  void processed(int64_t frames);
  int64_t processedFrames() const { return m_processedFrames.load(); }

  std::string getName() override;
  // A blank before every upper-case letter after the first character, except right after a
  // letter that itself got one: "TransientSensivity" -> "Transient Sensivity", "ABCD" -> "A BC D".
  static std::string convertName(const std::string& text);
  std::string toString();

  bool isLoaded() const { return m_loaded; }
  bool isStarted() const { return m_started; }
  bool hasBegun() const { return m_begun; }
  const common::reflect::ObjectRef& plugin() const { return m_plugin.ref(); }
  const host::IProcessingInfo* hostInfo() const { return m_hostInfo; }
  // Null before load.
  ProcessingInfoBridge* pluginInfo() const { return m_pluginInfos.empty() ? nullptr : m_pluginInfos.back().get(); }
  storage::PluginStorage* storage() const { return m_storage.get(); }

 protected:
  // Made by a bridge's constructor only (the loader creates bridges without arguments).
  PluginToHostWrapper() = default;

  // What receives start and begin calls; the plugin itself for the bridges of this library.
  const common::reflect::ObjectRef& target() const { return m_target; }
  const common::reflect::InterfaceDecl* hostInterface() const { return m_hostInterface; }
  const std::shared_ptr<const utils::Properties>& properties() const { return m_properties; }

 private:
  // Stores `info` and gives the plugin a new view of it when it is not the info held.
  void adoptHostInfo(const host::IProcessingInfo& info);
  ProcessingInfoBridge& requirePluginInfo() const;

  common::reflect::Instance m_plugin;
  common::reflect::ObjectRef m_target;
  plugin::opt::thread::IMtContext* m_mtContext = nullptr;
  const common::reflect::InterfaceDecl* m_hostInterface = nullptr;
  std::shared_ptr<const utils::Properties> m_properties = std::make_shared<utils::Properties>();
  std::vector<std::unique_ptr<host::effect::IParameter>> m_parameters;
  bool m_parametersBuilt = false;
  // Every view ever handed to the plugin stays alive, since the plugin may keep it; the last
  // one is current.
  std::vector<std::unique_ptr<ProcessingInfoBridge>> m_pluginInfos;
  const host::IProcessingInfo* m_hostInfo = nullptr;
  std::unique_ptr<storage::PluginStorage> m_storage;
  std::atomic<int64_t> m_processedFrames{0};
  bool m_begun = false;
  bool m_countFrames = false;
  bool m_loaded = false;
  bool m_started = false;
};

}  // namespace ploven::engine

// Every bridge declares this role, through which the loader connects it to its plugin.
PLOVEN_INTERFACE(ploven::engine::PluginToHostWrapper, ploven::host::effect::IEffect)
