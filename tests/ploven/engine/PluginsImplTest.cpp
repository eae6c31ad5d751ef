/*
 * Checks how a plugin class is matched to the interface a host asks for, and what is built as a
 * result. The plugin's declared shapes are tried in order; for each, the cost tables give the
 * cheapest bridge, if need be with a converter between single-channel and multi-channel effects.
 * The chosen bridge is then made around a new plugin instance. Some tests ask the tables alone,
 * others load real effects and look inside the layers. Resource entries are process-wide state, so
 * a test that puts one removes it again before it ends.
 */
#include "ploven/engine/PluginsImpl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestPlugins.h"
#include "ploven/common/reflect/ResourceRegistry.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/PluginToHostWrapper.h"
#include "ploven/engine/bridges/McPullFromMcPull.h"
#include "ploven/engine/bridges/ShapeBridges.h"
#include "ploven/engine/bridges/chan/ChannelConverters.h"
#include "ploven/engine/bridges/mthread/MtContext.h"
#include "ploven/host/effect/IPullEffect.h"
#include "ploven/host/effect/IPushEffect.h"
#include "ploven/host/effect/ISimpleEffect.h"
#include "ploven/host/effect/ISingleChanEffect.h"
#include "ploven/host/effect/ISingleChanPullEffect.h"
#include "ploven/host/effect/ISingleChanPushEffect.h"
#include "ploven/plugin/IMultiChanEffect.h"
#include "ploven/plugin/IPushEffect.h"
#include "ploven/plugin/ISimpleEffect.h"
#include "support/LogCapture.h"

namespace shapes {

using namespace ploven::plugin;
using ploven::common::reflect::ClassBuilder;
using ploven::common::reflect::ClassDecl;

// A plugin's own pull interface: the class reaches IPlugin only through it.
class IMyPull : public IMultiChanPullEffect {};

}  // namespace shapes

// Names IMultiChanPullEffect as the parent, not IPlugin. The shape search accepts only interfaces
// whose direct parent is IPlugin, so this one is passed over.
PLOVEN_INTERFACE(shapes::IMyPull, ploven::plugin::IMultiChanPullEffect)

namespace shapes {

// Makes a minimal plugin class around the given base. process is not marked override, so the macro
// compiles both for bases that declare this signature and for bases that do not. #Class turns the
// name into text, as in "shapes::McPull". The declaration is a static local: it is built once and
// keeps one address, which the tests compare.
#define SHAPE_PLUGIN(Class, ...)                                                                          \
  class Class final : public __VA_ARGS__ {                                                                 \
   public:                                                                                                 \
    int32_t process(ploven::common::IMultiChanAudioSource&, const ploven::common::AudioBlock&) { return 0; } \
    static const ClassDecl& declaration() {                                                                \
      static const ClassDecl decl(ClassBuilder<Class>("shapes::" #Class).implements<__VA_ARGS__>());        \
      return decl;                                                                                         \
    }                                                                                                      \
  };
// The first six classes cover one plugin shape each. Indirect implements only the derived
// interface and so has no usable shape.
SHAPE_PLUGIN(SimpleOnly, ISimpleEffect)
SHAPE_PLUGIN(MultiInPlace, IMultiChanEffect)
SHAPE_PLUGIN(MonoPull, IPullEffect)
SHAPE_PLUGIN(MonoPush, IPushEffect)
SHAPE_PLUGIN(McPull, IMultiChanPullEffect)
SHAPE_PLUGIN(McPush, IMultiChanPushEffect)
SHAPE_PLUGIN(Indirect, IMyPull)
#undef SHAPE_PLUGIN

class PushBase : public IPushEffect {
 public:
  static const ClassDecl& declaration() {
    static const ClassDecl decl(ClassBuilder<PushBase>("shapes::PushBase").implements<IPushEffect>());
    return decl;
  }
};

// Declares a pull shape of its own and inherits a push shape.
class Derived final : public PushBase, public IMultiChanPullEffect {
 public:
  int32_t process(ploven::common::IMultiChanAudioSource&, const ploven::common::AudioBlock&) override { return 0; }
  static const ClassDecl& declaration() {
    // The base class is declared with extends, which lets the shape search continue into PushBase
    // after Derived's own interfaces.
    static const ClassDecl decl(
        ClassBuilder<Derived>("shapes::Derived").extends<PushBase>().implements<IMultiChanPullEffect>());
    return decl;
  }
};

// Leaves process undefined, so the class can be declared and matched to a bridge, but no instance
// of it can be made.
class Abstract : public IMultiChanPullEffect {
 public:
  static const ClassDecl& declaration() {
    static const ClassDecl decl(ClassBuilder<Abstract>("shapes::Abstract").implements<IMultiChanPullEffect>());
    return decl;
  }
};

class Throwing final : public IMultiChanPullEffect {
 public:
  // Matching succeeds for this class and the failure comes only when the plugin is constructed,
  // with an exception of the plugin's own choosing.
  Throwing() { throw ploven::common::utils::InvalidState("no instance today"); }
  int32_t process(ploven::common::IMultiChanAudioSource&, const ploven::common::AudioBlock&) override { return 0; }
  static const ClassDecl& declaration() {
    static const ClassDecl decl(ClassBuilder<Throwing>("shapes::Throwing").implements<IMultiChanPullEffect>());
    return decl;
  }
};

}  // namespace shapes

namespace ploven::engine {
namespace {

using common::reflect::ClassDecl;
using common::reflect::InterfaceDecl;
using common::reflect::interfaceOf;
namespace he = host::effect;

bridges::mthread::ProcessLimits limits(int32_t processors) {
  // Static, so that the lambda can read it without a capture. The value is therefore shared by the
  // results of all calls: a later call with another count also changes what earlier limits report.
  static int32_t s_processors;
  s_processors = processors;
  bridges::mthread::ProcessLimits l;
  l.availableProcessors = [] { return s_processors; };
  // 2^40 bytes, large enough to keep memory from being the limiting factor. The shift is done in
  // 64 bits because it would overflow a 32-bit int.
  l.maxMemory = [] { return int64_t{1} << 40; };
  return l;
}

std::vector<std::string> names(const std::vector<const InterfaceDecl*>& interfaces) {
  std::vector<std::string> out;
  for (const InterfaceDecl* i : interfaces) {
    out.push_back(i->simpleName());
  }
  return out;
}

TEST(PluginsImplTest, PluginShapesAreTheDeclaredInterfacesExtendingIPluginDirectly) {
  EXPECT_EQ(names(PluginsImpl::getEffectInterfaces(testplugins::StretchLike::declaration())),
            std::vector<std::string>{"IMultiChanPullEffect"});
  EXPECT_EQ(names(PluginsImpl::getEffectInterfaces(testplugins::PushThenPull::declaration())),
            (std::vector<std::string>{"IMultiChanPushEffect", "IMultiChanPullEffect"}));
  // Empty, because IMyPull reaches IPlugin through another interface and its parent is not
  // searched in its place.
  EXPECT_TRUE(PluginsImpl::getEffectInterfaces(shapes::Indirect::declaration()).empty());
  // Derived's own interface comes before the inherited one, although the base class is listed
  // first in the C++ class head. This order decides which shape is tried first when loading.
  EXPECT_EQ(names(PluginsImpl::getEffectInterfaces(shapes::Derived::declaration())),
            (std::vector<std::string>{"IMultiChanPullEffect", "IPushEffect"}));
  EXPECT_TRUE(PluginsImpl::interfaceExtends(interfaceOf<shapes::IMyPull>(), interfaceOf<plugin::IMultiChanPullEffect>()));
  // Only the direct parent counts: IMyPull does extend IPlugin, but two steps away.
  EXPECT_FALSE(PluginsImpl::interfaceExtends(interfaceOf<shapes::IMyPull>(), interfaceOf<plugin::IPlugin>()));
}

// One row of the selection table: a plugin class with one of its shapes, the host interface asked
// for, and what should be chosen. host and bridgedHost differ when a converter stands between the
// bridge and the host; the bridge then serves bridgedHost and the converter offers host.
struct Expected {
  const ClassDecl* plugin;
  const InterfaceDecl* pluginShape;
  const InterfaceDecl* host;
  const InterfaceDecl* bridgedHost;  // null: no conversion
  const ClassDecl* bridge;
  int32_t cost;
  const ClassDecl* expander;
  const ClassDecl* reducer;
};

TEST(PluginsImplTest, EveryShapePairGetsTheBridgeOfTheCostTable) {
  namespace b = bridges;
  namespace ex = bridges::chan::expand;
  namespace re = bridges::chan::reduce;
  const InterfaceDecl* sSimple = &interfaceOf<plugin::ISimpleEffect>();
  const InterfaceDecl* sMulti = &interfaceOf<plugin::IMultiChanEffect>();
  const InterfaceDecl* sPull = &interfaceOf<plugin::IPullEffect>();
  const InterfaceDecl* sPush = &interfaceOf<plugin::IPushEffect>();
  const InterfaceDecl* mPull = &interfaceOf<plugin::IMultiChanPullEffect>();
  const InterfaceDecl* mPush = &interfaceOf<plugin::IMultiChanPushEffect>();
  const InterfaceDecl* hSc = &interfaceOf<he::ISingleChanEffect>();
  const InterfaceDecl* hMc = &interfaceOf<he::ISimpleEffect>();
  const InterfaceDecl* hScPull = &interfaceOf<he::ISingleChanPullEffect>();
  const InterfaceDecl* hMcPull = &interfaceOf<he::IPullEffect>();
  const InterfaceDecl* hScPush = &interfaceOf<he::ISingleChanPushEffect>();
  const InterfaceDecl* hMcPush = &interfaceOf<he::IPushEffect>();
  const ClassDecl* simple = &shapes::SimpleOnly::declaration();
  const ClassDecl* multi = &shapes::MultiInPlace::declaration();
  const ClassDecl* monoPull = &shapes::MonoPull::declaration();
  const ClassDecl* monoPush = &shapes::MonoPush::declaration();
  const ClassDecl* mcPull = &shapes::McPull::declaration();
  const ClassDecl* mcPush = &shapes::McPush::declaration();
  // The costs follow the change of style: 0 when plugin and host agree, 2 from in-place to pull or
  // push, 4 between pull and push. Converters leave the bridge's own cost as it is. For example, a
  // simple plugin under the multi-channel pull interface uses the single-channel pull bridge at
  // cost 2, and the expander makes a multi-channel effect of it.
  const Expected cases[] = {
      // The fourteen bridges, each asked for its own host shape.
      {simple, sSimple, hSc, hSc, &b::ScEffectFromScEffect::declaration(), 0, nullptr, nullptr},
      {multi, sMulti, hMc, hMc, &b::McEffectFromMcEffect::declaration(), 0, nullptr, nullptr},
      {monoPull, sPull, hScPull, hScPull, &b::ScPullFromScPull::declaration(), 0, nullptr, nullptr},
      {mcPull, mPull, hMcPull, hMcPull, &b::McPullFromMcPull::declaration(), 0, nullptr, nullptr},
      {monoPush, sPush, hScPush, hScPush, &b::ScPushFromScPush::declaration(), 0, nullptr, nullptr},
      {mcPush, mPush, hMcPush, hMcPush, &b::McPushFromMcPush::declaration(), 0, nullptr, nullptr},
      {simple, sSimple, hScPull, hScPull, &b::ScPullFromScEffect::declaration(), 2, nullptr, nullptr},
      {multi, sMulti, hMcPull, hMcPull, &b::McPullFromMcEffect::declaration(), 2, nullptr, nullptr},
      {simple, sSimple, hScPush, hScPush, &b::ScPushFromScEffect::declaration(), 2, nullptr, nullptr},
      {multi, sMulti, hMcPush, hMcPush, &b::McPushFromMcEffect::declaration(), 2, nullptr, nullptr},
      {monoPull, sPull, hScPush, hScPush, &b::ScPushFromScPull::declaration(), 4, nullptr, nullptr},
      {mcPull, mPull, hMcPush, hMcPush, &b::McPushFromMcPull::declaration(), 4, nullptr, nullptr},
      {monoPush, sPush, hScPull, hScPull, &b::ScPullFromScPush::declaration(), 4, nullptr, nullptr},
      {mcPush, mPush, hMcPull, hMcPull, &b::McPullFromMcPush::declaration(), 4, nullptr, nullptr},
      // Single-channel plugins under a multi-channel host shape go through an expander.
      {monoPull, sPull, hMcPull, hScPull, &b::ScPullFromScPull::declaration(), 0, &ex::McPullFromScPull::declaration(), nullptr},
      {simple, sSimple, hMcPull, hScPull, &b::ScPullFromScEffect::declaration(), 2, &ex::McPullFromScPull::declaration(), nullptr},
      {simple, sSimple, hMc, hSc, &b::ScEffectFromScEffect::declaration(), 0, &ex::McEffectFromScEffect::declaration(), nullptr},
      {monoPush, sPush, hMcPush, hScPush, &b::ScPushFromScPush::declaration(), 0, &ex::McPushFromScPush::declaration(), nullptr},
      // Multi-channel plugins under a single-channel host shape go through a reducer.
      {mcPull, mPull, hScPull, hMcPull, &b::McPullFromMcPull::declaration(), 0, nullptr, &re::ScPullFromMcPull::declaration()},
      {multi, sMulti, hScPull, hMcPull, &b::McPullFromMcEffect::declaration(), 2, nullptr, &re::ScPullFromMcPull::declaration()},
      {multi, sMulti, hSc, hMc, &b::McEffectFromMcEffect::declaration(), 0, nullptr, &re::ScEffectFromMcEffect::declaration()},
      {mcPush, mPush, hScPush, hMcPush, &b::McPushFromMcPush::declaration(), 0, nullptr, &re::ScPushFromMcPush::declaration()},
      {mcPull, mPull, hScPush, hMcPush, &b::McPushFromMcPull::declaration(), 4, nullptr, &re::ScPushFromMcPush::declaration()},
      // Nothing bridges a single-channel plugin to an in-place host of the other style.
      {monoPull, sPull, hSc, nullptr, nullptr, 0, nullptr, nullptr},
  };
  // Eight processors are enough for expanders to try multi-threading, so the flag checked at the
  // end of the loop depends on the reducer alone.
  bridges::mthread::MtContext context(limits(8));
  const PluginsImpl& tables = PluginsImpl::standard();
  auto empty = std::make_shared<utils::Properties>();
  for (const Expected& c : cases) {
    const std::string label = c.plugin->simpleName() + " as " + c.host->simpleName();
    // One host interface is offered at a time, so the result shows the choice for that pair and
    // not a cheaper alternative. The empty table holds no channel record that could rule out a
    // reducer.
    const auto chosen = tables.chooseConversion({c.host}, *c.plugin, *c.pluginShape, context, empty);
    if (c.bridgedHost == nullptr) {
      EXPECT_FALSE(chosen.has_value()) << label;
      continue;
    }
    // ASSERT leaves the test at once; going on would dereference an empty optional.
    ASSERT_TRUE(chosen.has_value()) << label;
    EXPECT_EQ(chosen->hostInterface, c.bridgedHost) << label;
    EXPECT_EQ(tables.bridgeFor(*c.pluginShape, *chosen->hostInterface), c.bridge) << label;
    EXPECT_EQ(tables.costOf(*c.bridge), c.cost) << label;
    EXPECT_EQ(chosen->expander, c.expander) << label;
    EXPECT_EQ(chosen->reducer, c.reducer) << label;
    // Set for direct bridges as well as for expanders; a reducer turns it off.
    EXPECT_EQ(chosen->tryMultiThreading, c.reducer == nullptr) << label;
  }
}

TEST(PluginsImplTest, ExpandersTryMultiThreadingOnlyWithThreeWorkers) {
  auto empty = std::make_shared<utils::Properties>();
  // The two sides of the threshold: two workers leave the flag off, three turn it on. The expander
  // is chosen either way.
  for (int32_t workers : {2, 3}) {
    bridges::mthread::MtContext context(limits(workers));
    const auto chosen = PluginsImpl::standard().chooseConversion(
        {&interfaceOf<he::IPullEffect>()}, shapes::MonoPull::declaration(), interfaceOf<plugin::IPullEffect>(), context, empty);
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->tryMultiThreading, workers >= 3);
  }
}

TEST(PluginsImplTest, CheaperCandidatesWinOnlyStrictlyAndReducersNeedTheirExtraCost) {
  namespace b = bridges;
  const InterfaceDecl& pull = interfaceOf<plugin::IMultiChanPullEffect>();
  const InterfaceDecl& hostPull = interfaceOf<he::IPullEffect>();
  const InterfaceDecl& hostPush = interfaceOf<he::IPushEffect>();
  const InterfaceDecl& hostScPull = interfaceOf<he::ISingleChanPullEffect>();
  bridges::mthread::MtContext context(limits(1));
  auto empty = std::make_shared<utils::Properties>();

  // Both entries cost 3, so only the order of the offered host interfaces can decide. The two
  // calls below offer them in opposite orders, and the first one wins each time.
  PluginsImpl ties;
  ties.addBridge(pull, hostPull, b::McPullFromMcPull::declaration(), 3);
  ties.addBridge(pull, hostPush, b::McPushFromMcPull::declaration(), 3);
  EXPECT_EQ(ties.chooseConversion({&hostPull, &hostPush}, shapes::McPull::declaration(), pull, context, empty)->hostInterface,
            &hostPull);
  EXPECT_EQ(ties.chooseConversion({&hostPush, &hostPull}, shapes::McPull::declaration(), pull, context, empty)->hostInterface,
            &hostPush);
  // Here the later candidate costs 1 against 3 and replaces the earlier one, which shows that
  // position matters only for ties.
  PluginsImpl cheaper;
  cheaper.addBridge(pull, hostPull, b::McPullFromMcPull::declaration(), 3);
  cheaper.addBridge(pull, hostPush, b::McPushFromMcPull::declaration(), 1);
  EXPECT_EQ(cheaper.chooseConversion({&hostPull, &hostPush}, shapes::McPull::declaration(), pull, context, empty)->hostInterface,
            &hostPush);

  // A reducer at cost 2 + 1 does not beat a direct bridge at 3, but beats one at 4.
  for (int32_t direct : {3, 4}) {
    PluginsImpl tables;
    // The single-channel host interface can be reached in two ways in this table: by this direct
    // entry, or by the multi-channel entry at cost 2 followed by the reducer, which adds 1.
    tables.addBridge(pull, hostScPull, b::McPushFromMcPull::declaration(), direct);
    tables.addBridge(pull, hostPull, b::McPullFromMcPull::declaration(), 2);
    tables.addMultiToSIngleConverter(hostPull, hostScPull, bridges::chan::reduce::ScPullFromMcPull::declaration());
    const auto chosen = tables.chooseConversion({&hostScPull}, shapes::McPull::declaration(), pull, context, empty);
    EXPECT_EQ(chosen->reducer != nullptr, direct == 4) << direct;
  }
}

TEST(PluginsImplTest, ChannelsRecordRulesOutReducers) {
  bridges::mthread::MtContext context(limits(1));
  const InterfaceDecl& scPull = interfaceOf<he::ISingleChanPullEffect>();
  // This plugin has a channel record of its own. It offers a multi-channel shape only, so without
  // reducers nothing can serve a single-channel host and the result is empty.
  EXPECT_FALSE(PluginsImpl::standard().getPlugin(scPull, testplugins::FixedChannels::declaration(), context));
  auto reduced = PluginsImpl::standard().getPlugin(scPull, testplugins::StretchLike::declaration(), context);
  ASSERT_TRUE(reduced);
  EXPECT_EQ(&reduced.classDecl(), &bridges::chan::reduce::ScPullFromMcPull::declaration());
  // The reducer is the outermost object and owns the host interface; the ordinary bridge sits
  // inside it. Code that needs the plugin itself has to go through innerEffect first.
  auto* reducer = reduced.as<bridges::chan::reduce::ScFromMcBase>();
  EXPECT_EQ(&reducer->innerEffect().classDecl(), &bridges::McPullFromMcPull::declaration());
  EXPECT_NE(reduced.as<he::ISingleChanPullEffect>(), nullptr);
  // A Channels entry in the plugin's resource counts as a record.
  common::reflect::ResourceRegistry::put("testplugins/StretchLike.properties", std::string("Channels.layout=fixed\n"));
  // The same call as above now fails although the class is unchanged: the entry is found because
  // the resource is read again for each selection.
  EXPECT_FALSE(PluginsImpl::standard().getPlugin(scPull, testplugins::StretchLike::declaration(), context));
  // The registry outlives the test. An entry left behind would keep later tests from getting a
  // reducer for StretchLike.
  common::reflect::ResourceRegistry::remove("testplugins/StretchLike.properties");
}

TEST(PluginsImplTest, LoadingMakesANewPluginBehindTheChosenBridge) {
  bridges::mthread::MtContext context(limits(1));
  const InterfaceDecl& hostPull = interfaceOf<he::IPullEffect>();
  auto effect = PluginsImpl::standard().getPlugin(hostPull, testplugins::StretchLike::declaration(), context);
  ASSERT_TRUE(effect);
  EXPECT_EQ(&effect.classDecl(), &bridges::McPullFromMcPull::declaration());
  // Bridges implement a host interface and also derive from the wrapper, so the effect can be
  // viewed as either. This works for a direct bridge; with a converter on the outside, the wrapper
  // is one level further in.
  auto* wrapper = effect.as<PluginToHostWrapper>();
  EXPECT_EQ(&wrapper->plugin().classDecl(), &testplugins::StretchLike::declaration());
  EXPECT_EQ(wrapper->toString(), "IEffect Wrapper [name=Time Stretch Test,class=testplugins::StretchLike,interface=IPullEffect");
  // The class declaration is shared, the plugin is not: each load constructs its own, so two
  // effects made from one class do not share state.
  auto other = PluginsImpl::standard().getPlugin(hostPull, testplugins::StretchLike::declaration(), context);
  EXPECT_NE(other.as<PluginToHostWrapper>()->plugin().get(), wrapper->plugin().get());

  // The first plugin shape with any bridge wins, even at cost 4.
  auto pushed = PluginsImpl::standard().getPlugin(hostPull, testplugins::PushThenPull::declaration(), context);
  // PushThenPull also offers a pull shape, which would need no change of style and cost 0. Costs
  // are compared only within one plugin shape, so the push shape, declared first, is taken at cost
  // 4.
  EXPECT_EQ(&pushed.classDecl(), &bridges::McPullFromMcPush::declaration());
  // With no usable shape there is nothing to try, and an empty result is returned instead of an
  // exception.
  EXPECT_FALSE(PluginsImpl::standard().getPlugin(hostPull, shapes::Indirect::declaration(), context));
}

TEST(PluginsImplTest, ASingleChannelPluginReachesItsExpander) {
  bridges::mthread::MtContext context(limits(1));
  auto effect = PluginsImpl::standard().getPlugin(interfaceOf<he::IPullEffect>(), testplugins::MonoPull::declaration(), context);
  ASSERT_TRUE(effect);
  EXPECT_EQ(&effect.classDecl(), &bridges::chan::expand::McPullFromScPull::declaration());
  auto* expander = effect.as<bridges::chan::expand::McFromScBase>();
  // The expander's inner effect is a complete bridge around a single-channel plugin of its own.
  EXPECT_EQ(&expander->innerEffect().classDecl(), &bridges::ScPullFromScPull::declaration());
  // The factory makes further inner effects of the same kind. Each has to wrap a separate plugin,
  // as the comparison of the two plugin pointers checks, or the effects would overwrite each
  // other's state.
  common::reflect::Instance second = expander->factory()->createEffect();
  ASSERT_TRUE(second);
  EXPECT_EQ(&second.classDecl(), &bridges::ScPullFromScPull::declaration());
  EXPECT_NE(second.as<PluginToHostWrapper>()->plugin().get(),
            expander->innerEffect().as<PluginToHostWrapper>()->plugin().get());
  // The name passes outward through the expander: it is the inner plugin's class name split into
  // words, not the name of the converter.
  EXPECT_EQ(effect.as<he::IPullEffect>()->getName(), "Mono Pull");
}

TEST(PluginsImplTest, ABridgeThatCannotBeMadeIsLoggedAndTheNextShapeTried) {
  // Created before the first load, so that the record written by the failing bridge is caught.
  testing_support::LogCapture capture;
  bridges::mthread::MtContext context(limits(1));
  const InterfaceDecl& hostPull = interfaceOf<he::IPullEffect>();
  PluginsImpl tables;
  // Wrongly registered: this bridge needs an in-place plugin.
  tables.addBridge(interfaceOf<plugin::IMultiChanPushEffect>(), hostPull, bridges::McPullFromMcEffect::declaration(), 0);
  // The cost of 9 does not matter. The push shape is declared first, its bridge at cost 0 is
  // chosen, and only when that cannot be made is the pull shape tried.
  tables.addBridge(interfaceOf<plugin::IMultiChanPullEffect>(), hostPull, bridges::McPullFromMcPull::declaration(), 9);
  auto effect = tables.getPlugin(hostPull, testplugins::PushThenPull::declaration(), context);
  ASSERT_TRUE(effect);
  EXPECT_EQ(&effect.classDecl(), &bridges::McPullFromMcPull::declaration());
  // Exactly one record is expected: the failure of the first bridge is reported with its
  // exception, and the success after it adds nothing.
  auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, common::utils::LogLevel::SEVERE);
  EXPECT_EQ(records[0].sourceClass, "ploven::engine::PluginsImpl");
  EXPECT_TRUE(records[0].thrown);
  // With no later shape, nothing is returned.
  EXPECT_FALSE(tables.getPlugin(hostPull, shapes::McPush::declaration(), context));
  // The capture keeps its earlier record, so the second failure brings the total to two.
  EXPECT_EQ(capture.records().size(), 2u);
}

TEST(PluginsImplTest, PluginsThatCannotBeMadeFail) {
  bridges::mthread::MtContext context(limits(1));
  const InterfaceDecl& hostPull = interfaceOf<he::IPullEffect>();
  // A plugin that cannot be made is treated differently from a bridge that cannot be made: the
  // exception reaches the caller, and no later shape is tried.
  try {
    PluginsImpl::standard().getPlugin(hostPull, shapes::Abstract::declaration(), context);
    FAIL();
  } catch (const common::utils::InstantiationFailure& e) {
    // The message starts with the qualified name of the exception type, followed by the plugin
    // class.
    EXPECT_STREQ(e.what(), "ploven::common::utils::InstantiationFailure: shapes::Abstract");
  }
  // An exception from the plugin's constructor arrives with its own type and is not wrapped in an
  // InstantiationFailure.
  EXPECT_THROW(PluginsImpl::standard().getPlugin(hostPull, shapes::Throwing::declaration(), context),
               common::utils::InvalidState);
}

// Fails after serving its text.
class BrokenInput final : public common::reflect::IByteInput {
 public:
  explicit BrokenInput(std::string text) : m_text(std::move(text)) {}
  int32_t read() override {
    // At the end of the text the read throws instead of reporting the end of input, so a reader
    // sees a failure in the middle of the stream.
    if (m_position == m_text.size()) {
      throw common::utils::IoFailure("disk gone");
    }
    // The cast keeps bytes from 128 upward positive. A plain char may be signed and would then
    // give a negative number for them.
    return static_cast<unsigned char>(m_text[m_position++]);
  }

 private:
  std::string m_text;
  std::size_t m_position = 0;
};

TEST(PluginsImplTest, TheResourceIsReadOnEverySelection) {
  bridges::mthread::MtContext context(limits(1));
  const InterfaceDecl& hostPull = interfaceOf<he::IPullEffect>();
  const std::string path = "testplugins/DelayLine.properties";
  // Loads a new effect on each call, since the resource is read while the plugin is being
  // selected. An effect made earlier would not show the new name.
  auto nameOf = [&] {
    auto effect = PluginsImpl::standard().getPlugin(hostPull, testplugins::DelayLine::declaration(), context);
    return effect.as<PluginToHostWrapper>()->getName();
  };
  EXPECT_EQ(nameOf(), "Delay Line");
  // Two spellings of the same letter: an escape, and the raw UTF-8 bytes C3 A9. Both must come out
  // as the same two bytes. The comment line in front must not produce an entry.
  common::reflect::ResourceRegistry::put(path, std::string("# overrides\nName=Slow Stretch \\u00e9\xC3\xA9\n"));
  EXPECT_EQ(nameOf(), "Slow Stretch \xC3\xA9\xC3\xA9");
  // Replaces the earlier entry, and the spaces around the equals sign belong neither to the key
  // nor to the value.
  common::reflect::ResourceRegistry::put(path, std::string("Name = Echo\n"));
  EXPECT_EQ(nameOf(), "Echo");

  testing_support::LogCapture capture;
  // An opener is registered instead of a text, so that each read of the resource gets a new
  // stream. This one is read twice below, once by nameOf and once by loadProperties, and fails
  // both times.
  common::reflect::ResourceRegistry::put(path, common::reflect::ResourceRegistry::Opener([] {
    // Text is decoded in blocks of 1024 characters: the entry lies in the first, the failure in
    // the second.
    return std::make_unique<BrokenInput>("Name=Partial\n#" + std::string(1500, '-') + "\nDescription=x");
  }));
  // The name entry ends after 13 characters and is kept. The text has 1528 characters, so the
  // second block breaks off at its end and the description in it is lost. Selection carries on
  // with what was read.
  EXPECT_EQ(nameOf(), "Partial");
  ASSERT_EQ(capture.records().size(), 1u);
  EXPECT_EQ(capture.records()[0].message, "disk gone");
  // Shows directly what the failed read leaves behind: a table with the entries completed before
  // the failure, not null and not an exception.
  const auto table = PluginsImpl::loadProperties(testplugins::DelayLine::declaration());
  EXPECT_EQ(table->keys(), std::vector<std::string>{"Name"});
  common::reflect::ResourceRegistry::remove(path);
  // A class without a resource gets an empty table, so callers need no null check.
  EXPECT_TRUE(PluginsImpl::loadProperties(testplugins::DelayLine::declaration())->empty());
}

}  // namespace
}  // namespace ploven::engine
