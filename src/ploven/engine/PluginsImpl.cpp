/*
 * Turns a plugin class and a wanted host shape into a working effect. The tables map a pair of
 * plugin and host shape to a bridge class with a cost, and a host shape to a converter between
 * single-channel and multi-channel effects. createEffect walks the plugin's shapes, lets
 * chooseConversion pick the cheapest route for each, instantiates the plugin, has newConverter
 * wrap it in the bridge and, if the route needs one, puts an expander or reducer around that.
 * Tables are filled before use; the selection methods only read them.
 */
#include "ploven/engine/PluginsImpl.h"

#include <exception>
#include <limits>

#include "ploven/common/utils/Debug.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/PluginToHostWrapper.h"
#include "ploven/engine/SingleChanEffectFactory.h"
#include "ploven/engine/bridges/McPullFromMcPull.h"
#include "ploven/engine/bridges/ShapeBridges.h"
#include "ploven/engine/bridges/chan/ChannelConverters.h"
#include "ploven/engine/utils/AnnotationUtils.h"
#include "ploven/engine/utils/CodecInputStream.h"
#include "ploven/engine/utils/ExceptionText.h"
#include "ploven/plugin/IPlugin.h"
#include "ploven/plugin/opt/spec/Channels.h"
#include "ploven/plugin/opt/thread/MultiThreading.h"

namespace ploven::engine {

using common::reflect::ClassDecl;
using common::reflect::Instance;
using common::reflect::InterfaceDecl;
using common::reflect::interfaceOf;
using common::reflect::Record;
using common::utils::Caller;
using common::utils::Debug;

const PluginsImpl& PluginsImpl::standard() {
  // A function-local static, so the tables are filled once even if several threads ask first, and
  // are const from then on.
  static const PluginsImpl tables = [] {
    namespace pe = plugin;
    namespace he = host::effect;
    namespace b = bridges;
    PluginsImpl t;
    // The two sides name their shapes differently: the plugin's ISimpleEffect pairs with the
    // host's ISingleChanEffect, while the host's ISimpleEffect is the multi-channel shape.
    // Swapping them would register a bridge under a pair it does not serve.
    t.addBridge(interfaceOf<pe::ISimpleEffect>(), interfaceOf<he::ISingleChanEffect>(), b::ScEffectFromScEffect::declaration(), 0);
    t.addBridge(interfaceOf<pe::IMultiChanEffect>(), interfaceOf<he::ISimpleEffect>(), b::McEffectFromMcEffect::declaration(), 0);
    t.addBridge(interfaceOf<pe::IPullEffect>(), interfaceOf<he::ISingleChanPullEffect>(), b::ScPullFromScPull::declaration(), 0);
    t.addBridge(interfaceOf<pe::IMultiChanPullEffect>(), interfaceOf<he::IPullEffect>(), b::McPullFromMcPull::declaration(), 0);
    t.addBridge(interfaceOf<pe::IPushEffect>(), interfaceOf<he::ISingleChanPushEffect>(), b::ScPushFromScPush::declaration(), 0);
    t.addBridge(interfaceOf<pe::IMultiChanPushEffect>(), interfaceOf<he::IPushEffect>(), b::McPushFromMcPush::declaration(), 0);
    // Costs rank the routes: 0 keeps the processing style, 2 drives a simple effect as pull or
    // push, and 4 turns pull into push or push into pull.
    t.addBridge(interfaceOf<pe::ISimpleEffect>(), interfaceOf<he::ISingleChanPullEffect>(), b::ScPullFromScEffect::declaration(), 2);
    t.addBridge(interfaceOf<pe::IMultiChanEffect>(), interfaceOf<he::IPullEffect>(), b::McPullFromMcEffect::declaration(), 2);
    t.addBridge(interfaceOf<pe::ISimpleEffect>(), interfaceOf<he::ISingleChanPushEffect>(), b::ScPushFromScEffect::declaration(), 2);
    t.addBridge(interfaceOf<pe::IMultiChanEffect>(), interfaceOf<he::IPushEffect>(), b::McPushFromMcEffect::declaration(), 2);
    t.addBridge(interfaceOf<pe::IPullEffect>(), interfaceOf<he::ISingleChanPushEffect>(), b::ScPushFromScPull::declaration(), 4);
    t.addBridge(interfaceOf<pe::IMultiChanPullEffect>(), interfaceOf<he::IPushEffect>(), b::McPushFromMcPull::declaration(), 4);
    t.addBridge(interfaceOf<pe::IPushEffect>(), interfaceOf<he::ISingleChanPullEffect>(), b::ScPullFromScPush::declaration(), 4);
    t.addBridge(interfaceOf<pe::IMultiChanPushEffect>(), interfaceOf<he::IPullEffect>(), b::McPullFromMcPush::declaration(), 4);
    // Converters carry no cost of their own in the tables; chooseConversion adds the extra 1 for a
    // reducer.
    t.addSingleToMultiConverter(interfaceOf<he::ISingleChanEffect>(), interfaceOf<he::ISimpleEffect>(),
                                b::chan::expand::McEffectFromScEffect::declaration());
    t.addSingleToMultiConverter(interfaceOf<he::ISingleChanPushEffect>(), interfaceOf<he::IPushEffect>(),
                                b::chan::expand::McPushFromScPush::declaration());
    t.addSingleToMultiConverter(interfaceOf<he::ISingleChanPullEffect>(), interfaceOf<he::IPullEffect>(),
                                b::chan::expand::McPullFromScPull::declaration());
    t.addMultiToSIngleConverter(interfaceOf<he::ISimpleEffect>(), interfaceOf<he::ISingleChanEffect>(),
                                b::chan::reduce::ScEffectFromMcEffect::declaration());
    t.addMultiToSIngleConverter(interfaceOf<he::IPushEffect>(), interfaceOf<he::ISingleChanPushEffect>(),
                                b::chan::reduce::ScPushFromMcPush::declaration());
    t.addMultiToSIngleConverter(interfaceOf<he::IPullEffect>(), interfaceOf<he::ISingleChanPullEffect>(),
                                b::chan::reduce::ScPullFromMcPull::declaration());
    return t;
  }();
  return tables;
}

void PluginsImpl::addBridge(const InterfaceDecl& pluginInterface, const InterfaceDecl& hostInterface,
                            const ClassDecl& bridge, int32_t cost) {
  // Keys and values are addresses of declarations, which must outlive the tables. Registering a
  // pair again replaces its bridge. The cost belongs to the bridge class, not to the pair, so a
  // class registered for two pairs has the cost given last.
  m_bridges.insert_or_assign(InterfacePair(&pluginInterface, &hostInterface), &bridge);
  m_costs[&bridge] = cost;
}

void PluginsImpl::addSingleToMultiConverter(const InterfaceDecl& singleHost, const InterfaceDecl& multiHost,
                                            const ClassDecl& expander) {
  // Keyed by the shape the host asks for. The stored pair holds the shape the inner bridge must
  // offer, then the class that converts it.
  m_singleToMulti.insert_or_assign(&multiHost, Converter(&singleHost, &expander));
}

void PluginsImpl::addMultiToSIngleConverter(const InterfaceDecl& multiHost, const InterfaceDecl& singleHost,
                                            const ClassDecl& reducer) {
  // The mirror image: the key is the single-channel shape wanted, and the stored shape is the
  // multi-channel one to be reduced.
  m_multiToSingle.insert_or_assign(&singleHost, Converter(&multiHost, &reducer));
}

const ClassDecl* PluginsImpl::bridgeFor(const InterfaceDecl& pluginInterface, const InterfaceDecl& hostInterface) const {
  auto it = m_bridges.find(InterfacePair(&pluginInterface, &hostInterface));
  return it == m_bridges.end() ? nullptr : it->second;
}

std::optional<int32_t> PluginsImpl::costOf(const ClassDecl& bridge) const {
  auto it = m_costs.find(&bridge);
  return it == m_costs.end() ? std::nullopt : std::optional<int32_t>(it->second);
}

Instance PluginsImpl::getPlugin(const InterfaceDecl& hostInterface, const ClassDecl& pluginClass,
                                plugin::opt::thread::IMtContext& context) const {
  return createEffect({&hostInterface}, pluginClass, context);
}

Instance PluginsImpl::createEffect(const std::vector<const InterfaceDecl*>& hostInterfaces, const ClassDecl& pluginClass,
                                   plugin::opt::thread::IMtContext& context) const {
  // Costs are not compared across plugin shapes, so an earlier shape wins even if a later one has
  // a cheaper bridge. A shape whose bridge or converter failed gives an empty result, and the next
  // one is tried with a new plugin.
  for (const InterfaceDecl* pluginInterface : getEffectInterfaces(pluginClass)) {
    Instance effect = createEffect(hostInterfaces, pluginClass, *pluginInterface, context);
    if (effect) {
      return effect;
    }
  }
  return Instance();
}

std::vector<const InterfaceDecl*> PluginsImpl::getEffectInterfaces(const ClassDecl& pluginClass) {
  std::vector<const InterfaceDecl*> result;
  // Shapes of the most derived class come first and therefore have priority in createEffect. One
  // declared again by a base class is listed twice.
  for (const ClassDecl* c = &pluginClass; c != nullptr; c = c->baseClass()) {
    for (const InterfaceDecl* i : c->declaredInterfaces()) {
      if (interfaceExtends(*i, interfaceOf<plugin::IPlugin>())) {
        result.push_back(i);
      }
    }
  }
  return result;
}

bool PluginsImpl::interfaceExtends(const InterfaceDecl& interface, const InterfaceDecl& base) {
  // Looks one level up only: a shape that reaches the base through another interface does not
  // qualify.
  return interface.extendsDirectly(base);
}

std::optional<PluginsImpl::ConversionInfo> PluginsImpl::chooseConversion(
    const std::vector<const InterfaceDecl*>& hostInterfaces, const ClassDecl& pluginClass,
    const InterfaceDecl& pluginInterface, plugin::opt::thread::IMtContext& context,
    const std::shared_ptr<const utils::Properties>& properties) const {
  struct Candidate {
    const InterfaceDecl* host;
    const ClassDecl* converter;
  };
  // Each candidate names the shape the bridge must produce and the converter to put around it,
  // null for a direct route. Direct routes precede the expander of the same host shape, which
  // matters on ties.
  std::vector<Candidate> hosts;
  std::vector<Candidate> reducers;
  for (const InterfaceDecl* h : hostInterfaces) {
    hosts.push_back({h, nullptr});
    auto expander = m_singleToMulti.find(h);
    if (expander != m_singleToMulti.end()) {
      hosts.push_back({expander->second.first(), expander->second.second()});
    }
  }
  for (const InterfaceDecl* h : hostInterfaces) {
    // Example: an IMultiChanEffect plugin asked for ISingleChanPullEffect has no direct bridge.
    // The reducer leads to the host's IPullEffect, whose bridge costs 2, so this route is chosen
    // at 3.
    auto reducer = m_multiToSingle.find(h);
    if (reducer != m_multiToSingle.end()) {
      reducers.push_back({reducer->second.first(), reducer->second.second()});
    }
  }
  int32_t best = std::numeric_limits<int32_t>::max();
  std::optional<ConversionInfo> chosen;
  for (const Candidate& c : hosts) {
    // A direct route may always try multi-threading; one through an expander needs a context of at
    // least three threads.
    const bool tryMultiThreading = c.converter == nullptr || context.getNbThreads() >= 3;
    if (const ClassDecl* bridge = bridgeFor(pluginInterface, *c.host)) {
      // at() finds an entry for every bridge in the table, because addBridge writes both maps.
      const int32_t cost = m_costs.at(bridge);
      // Strictly less, so the earlier candidate keeps a tie. For an ISimpleEffect plugin and the
      // host's IPullEffect, the direct lookup finds nothing and the expander's
      // ISingleChanPullEffect gives a bridge of cost 2.
      if (cost < best) {
        best = cost;
        chosen = ConversionInfo{&pluginInterface, c.host, c.converter, nullptr, tryMultiThreading};
      }
    }
  }
  // A Channels annotation on the plugin class rules out all reducers, leaving direct and expanded
  // routes only.
  if (!utils::AnnotationUtils::getAnnotation(pluginClass, plugin::opt::spec::Channels::recordKind(), properties)) {
    for (const Candidate& c : reducers) {
      if (const ClassDecl* bridge = bridgeFor(pluginInterface, *c.host)) {
        // A reducer costs one more than its bridge, so that it wins only when strictly cheaper.
        const int64_t cost = static_cast<int64_t>(m_costs.at(bridge)) + 1;
        // Computed in 64 bits so that adding 1 to the largest cost cannot overflow. Being below
        // best, the value fits when narrowed back.
        if (cost < best) {
          best = static_cast<int32_t>(cost);
          chosen = ConversionInfo{&pluginInterface, c.host, nullptr, c.converter, false};
        }
      }
    }
  }
  return chosen;
}

Instance PluginsImpl::createEffect(const std::vector<const InterfaceDecl*>& hostInterfaces, const ClassDecl& pluginClass,
                                   const InterfaceDecl& pluginInterface, plugin::opt::thread::IMtContext& context) const {
  const std::shared_ptr<const utils::Properties> properties = loadProperties(pluginClass);
  const std::shared_ptr<const Record> multiThreading = utils::AnnotationUtils::getAnnotation(
      pluginClass, plugin::opt::thread::MultiThreading::recordKind(), properties);
  // The answer selects nothing; asking makes the context settle its worker count.
  isMultiThreadingSupported(multiThreading, context);
  const std::optional<ConversionInfo> chosen =
      chooseConversion(hostInterfaces, pluginClass, pluginInterface, context, properties);
  // Leaves before a plugin is created, so a shape without a route costs no instance.
  if (!chosen) {
    return Instance();
  }
  // This exception reaches the caller and ends the search through the other shapes, unlike bridge
  // and converter failures, which are logged and give an empty result.
  if (!pluginClass.canInstantiate()) {
    throw common::utils::InstantiationFailure(utils::ExceptionText::of(
        std::make_exception_ptr(common::utils::InstantiationFailure(pluginClass.name()))));
  }
  Instance plugin = pluginClass.newInstance();
  // The lookup cannot be null, since chooseConversion found a bridge for this same pair. With a
  // converter, the host shape here is the inner one, not the one the caller asked for.
  const ClassDecl& bridgeKind = *bridgeFor(pluginInterface, *chosen->hostInterface);
  Instance converter = newConverter(bridgeKind, *chosen->hostInterface, std::move(plugin), properties, multiThreading,
                                    context, chosen->tryMultiThreading);
  // A direct route is finished here, and a bridge that could not be made is passed on as empty.
  if (!converter || (chosen->expander == nullptr && chosen->reducer == nullptr)) {
    return converter;
  }
  // The channel converter is made of the bridge; an expander makes its other channel effects
  // the same way.
  const Caller caller{"ploven::engine::PluginsImpl", "createEffect"};
  try {
    if (chosen->expander != nullptr) {
      Instance expander = chosen->expander->newInstance();
      auto* base = expander.as<bridges::chan::expand::McFromScBase>();
      if (base == nullptr) {
        throw common::utils::TypeMismatch(chosen->expander->name() + " is not an expander");
      }
      // The factory receives the same bridge class, shape, properties and threading choice as the
      // bridge just made, so effects for further channels match it.
      base->init(std::move(converter),
                 std::make_unique<SingleChanEffectFactory>(pluginClass, bridgeKind, *chosen->hostInterface, properties,
                                                           multiThreading, context, chosen->tryMultiThreading));
      return expander;
    }
    Instance reducer = chosen->reducer->newInstance();
    auto* base = reducer.as<bridges::chan::reduce::ScFromMcBase>();
    if (base == nullptr) {
      throw common::utils::TypeMismatch(chosen->reducer->name() + " is not a reducer");
    }
    base->init(std::move(converter));
    return reducer;
  } catch (...) {
    // By now the bridge may have been moved into the converter, so nothing is left to fall back
    // on; the failure is logged and the caller gets an empty instance.
    Debug::error(caller, std::current_exception());
    return Instance();
  }
}

std::shared_ptr<const utils::Properties> PluginsImpl::loadProperties(const ClassDecl& pluginClass) {
  // Created up front, so callers get a table, never null, whether the resource is absent, read in
  // full or broken off.
  auto table = std::make_shared<utils::Properties>();
  std::unique_ptr<common::reflect::IByteInput> resource = pluginClass.getResource(pluginClass.simpleName() + ".properties");
  if (resource) {
    try {
      utils::CodecInputStream in(std::move(resource), "UTF-8", "ISO-8859-1");
      table->load(in);
    } catch (const common::utils::IoFailure&) {
      Debug::error(Caller{"ploven::engine::PluginsImpl", "loadProperties"}, std::current_exception());
    }
  }
  return table;
}

bool PluginsImpl::isMultiThreadingSupported(const std::shared_ptr<const Record>&, plugin::opt::thread::IMtContext& context) {
  // The record plays no part: the context alone decides.
  return context.isMultiCore();
}

Instance PluginsImpl::newConverter(const ClassDecl& bridgeKind, const InterfaceDecl& hostInterface, Instance plugin,
                                   std::shared_ptr<const utils::Properties> properties,
                                   const std::shared_ptr<const Record>& multiThreading,
                                   plugin::opt::thread::IMtContext& context, bool tryMultiThreading) {
  // Called for its effect on the context; the result is not used, and the bridge is made the same
  // way in either case.
  if (tryMultiThreading) {
    isMultiThreadingSupported(multiThreading, context);
  }
  try {
    Instance bridge = bridgeKind.newInstance();
    auto* wrapper = bridge.as<PluginToHostWrapper>();
    if (wrapper == nullptr) {
      throw common::utils::TypeMismatch(bridgeKind.name() + " is not a bridge");
    }
    // Hands the plugin over to the wrapper. If init throws, as it does for an empty plugin, the
    // catch below logs it and the caller sees an empty instance; the plugin is not given back.
    wrapper->init(std::move(plugin), hostInterface, std::move(properties), context);
    return bridge;
  } catch (...) {
    Debug::error(Caller{"ploven::engine::PluginsImpl", "newConverter"}, std::current_exception());
    return Instance();
  }
}

}  // namespace ploven::engine
