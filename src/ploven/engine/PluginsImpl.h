#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/common/reflect/Instance.h"
#include "ploven/common/reflect/InterfaceDecl.h"
#include "ploven/common/reflect/Record.h"
#include "ploven/common/utils/Pair.h"
#include "ploven/engine/utils/Properties.h"
#include "ploven/plugin/opt/thread/IMtContext.h"

namespace ploven::engine {

// The bridge tables and the selection of the cheapest bridge from a plugin shape to a host
// shape. The process-wide tables are built once and only read afterwards; a test may build
// tables of its own.
class PluginsImpl final {
 public:
  using InterfacePair = common::utils::Pair<common::reflect::InterfaceDecl, common::reflect::InterfaceDecl>;
  using Converter = common::utils::Pair<common::reflect::InterfaceDecl, common::reflect::ClassDecl>;

  // The chosen conversion.
  struct ConversionInfo {
    const common::reflect::InterfaceDecl* pluginInterface = nullptr;
    const common::reflect::InterfaceDecl* hostInterface = nullptr;
    const common::reflect::ClassDecl* expander = nullptr;
    const common::reflect::ClassDecl* reducer = nullptr;
    bool tryMultiThreading = false;
  };

  // Empty tables.
  PluginsImpl() = default;
  // The tables of the framework: fourteen bridges, three expanders, three reducers.
  static const PluginsImpl& standard();

  void addBridge(const common::reflect::InterfaceDecl& pluginInterface, const common::reflect::InterfaceDecl& hostInterface,
                 const common::reflect::ClassDecl& bridge, int32_t cost);
  void addSingleToMultiConverter(const common::reflect::InterfaceDecl& singleHost,
                                 const common::reflect::InterfaceDecl& multiHost,
                                 const common::reflect::ClassDecl& expander);
  void addMultiToSIngleConverter(const common::reflect::InterfaceDecl& multiHost,
                                 const common::reflect::InterfaceDecl& singleHost,
                                 const common::reflect::ClassDecl& reducer);

  // A new host effect of that shape around a new plugin of that class, or empty when no plugin
  // shape of the class has a bridge to it.
  common::reflect::Instance getPlugin(const common::reflect::InterfaceDecl& hostInterface,
                                      const common::reflect::ClassDecl& pluginClass,
                                      plugin::opt::thread::IMtContext& context) const;
  // The first plugin shape of the class that gives any effect wins.
  common::reflect::Instance createEffect(const std::vector<const common::reflect::InterfaceDecl*>& hostInterfaces,
                                         const common::reflect::ClassDecl& pluginClass,
                                         plugin::opt::thread::IMtContext& context) const;
  common::reflect::Instance createEffect(const std::vector<const common::reflect::InterfaceDecl*>& hostInterfaces,
                                         const common::reflect::ClassDecl& pluginClass,
                                         const common::reflect::InterfaceDecl& pluginInterface,
                                         plugin::opt::thread::IMtContext& context) const;
  // The cheapest conversion of one plugin shape to one of the host shapes, ties to the earlier
  // candidate, reducers last and only when strictly cheaper after their extra cost of 1.
  std::optional<ConversionInfo> chooseConversion(const std::vector<const common::reflect::InterfaceDecl*>& hostInterfaces,
                                                 const common::reflect::ClassDecl& pluginClass,
                                                 const common::reflect::InterfaceDecl& pluginInterface,
                                                 plugin::opt::thread::IMtContext& context,
                                                 const std::shared_ptr<const utils::Properties>& properties) const;

  // The interfaces that the class and then its base classes declare and that extend IPlugin
  // directly, in declaration order.
  static std::vector<const common::reflect::InterfaceDecl*> getEffectInterfaces(
      const common::reflect::ClassDecl& pluginClass);
  static bool interfaceExtends(const common::reflect::InterfaceDecl& interface, const common::reflect::InterfaceDecl& base);
  // The class's "<SimpleName>.properties" resource, read as UTF-8; empty without one. A failed
  // read is logged and the entries read before it are kept.
  static std::shared_ptr<const utils::Properties> loadProperties(const common::reflect::ClassDecl& pluginClass);
  static bool isMultiThreadingSupported(const std::shared_ptr<const common::reflect::Record>& multiThreading,
                                        plugin::opt::thread::IMtContext& context);
  // A bridge of that kind around the plugin; empty (and logged) when it cannot be made.
  static common::reflect::Instance newConverter(const common::reflect::ClassDecl& bridgeKind,
                                                const common::reflect::InterfaceDecl& hostInterface,
                                                common::reflect::Instance plugin,
                                                std::shared_ptr<const utils::Properties> properties,
                                                const std::shared_ptr<const common::reflect::Record>& multiThreading,
                                                plugin::opt::thread::IMtContext& context, bool tryMultiThreading);

  // Null when absent.
  const common::reflect::ClassDecl* bridgeFor(const common::reflect::InterfaceDecl& pluginInterface,
                                              const common::reflect::InterfaceDecl& hostInterface) const;
  std::optional<int32_t> costOf(const common::reflect::ClassDecl& bridge) const;

 private:
  std::unordered_map<InterfacePair, const common::reflect::ClassDecl*> m_bridges;
  std::unordered_map<const common::reflect::ClassDecl*, int32_t> m_costs;
  std::unordered_map<const common::reflect::InterfaceDecl*, Converter> m_singleToMulti;
  std::unordered_map<const common::reflect::InterfaceDecl*, Converter> m_multiToSingle;
};

}  // namespace ploven::engine
