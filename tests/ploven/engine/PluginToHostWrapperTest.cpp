/*
 * Drives one plugin wrapper through its whole life: creation, load, start, first processing, and
 * the questions a host asks in between. The tests build a bridge around a new test plugin, call
 * the bridge as a host would, then read the plugin's own fields to see what reached it. Order
 * matters: the bridge is initialised first, load comes before start, and start before the begin
 * step. Chunk lengths, latencies, parameters and names are derived from what the plugin declares,
 * with the host's figures or an override table filling the gaps.
 */
#include "ploven/engine/PluginToHostWrapper.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "TestPlugins.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/bridges/McPullFromMcPull.h"
#include "ploven/engine/bridges/mthread/MtContext.h"
#include "ploven/host/effect/IPullEffect.h"

namespace ordered {

using ploven::common::reflect::ClassBuilder;
using ploven::common::reflect::ClassDecl;
using ploven::plugin::param::Order;

// Three parameters listed with orders 2, 1, 1.
class Ordered final : public ploven::plugin::IMultiChanPullEffect {
 public:
  int32_t process(ploven::common::IMultiChanAudioSource&, const ploven::common::AudioBlock&) override { return 0; }
  int32_t getA() const { return 0; }
  void setA(int32_t) {}
  int32_t getB() const { return 0; }
  void setB(int32_t) {}
  int32_t getC() const { return 0; }
  void setC(int32_t) {}
  static const ClassDecl& declaration() {
    // The order sits on the getter alone. The setters are declared because a getter without a
    // matching setter makes no parameter.
    static const ClassDecl decl(ClassBuilder<Ordered>("ordered::Ordered")
                                    .implements<ploven::plugin::IMultiChanPullEffect>()
                                    .operation("getA", &Ordered::getA, Order{2})
                                    .operation("setA", &Ordered::setA)
                                    .operation("getB", &Ordered::getB, Order{1})
                                    .operation("setB", &Ordered::setB)
                                    .operation("getC", &Ordered::getC, Order{1})
                                    .operation("setC", &Ordered::setC));
    return decl;
  }
};

}  // namespace ordered

namespace ploven::engine {
namespace {

using bridges::McPullFromMcPull;
using common::reflect::ClassDecl;
using common::reflect::interfaceOf;
using common::reflect::Value;
using common::utils::InvalidState;
using testplugins::HostInfo;

// A wrapper around a new plugin of the given class, as the loader would make it.
struct Wrapped {
  // The bridge can be used only after init, so the constructor does it at once. Properties may be
  // left null when a test needs no overrides.
  explicit Wrapped(const ClassDecl& decl, std::shared_ptr<utils::Properties> properties = nullptr) {
    bridge.init(decl.newInstance(), interfaceOf<host::effect::IPullEffect>(), std::move(properties), context);
  }
  template <typename P>
  P& plugin() {
    // The cast is unchecked: P has to be the very class whose declaration was given to the
    // constructor.
    return *static_cast<P*>(bridge.plugin().get());
  }
  // Declared before the bridge, so it is constructed first and destroyed last, and outlives the
  // bridge that was initialised with it.
  bridges::mthread::MtContext context;
  McPullFromMcPull bridge;
};

// Turns a lifecycle refusal into its message, or "none" if nothing was thrown. Only InvalidState
// is caught; an exception of another type escapes and fails the test.
std::string stateFailure(const std::function<void()>& f) {
  try {
    f();
  } catch (const InvalidState& e) {
    return e.what();
  }
  return "none";
}

TEST(PluginToHostWrapperTest, LifecycleRunsOnceInOrderWithItsMessages) {
  Wrapped w(testplugins::StretchLike::declaration());
  HostInfo host(48000.0f, 3);
  EXPECT_EQ(stateFailure([&] { w.bridge.startProcessing(host); }),
            "This plugin has not been loaded(). Please call load() first!");
  w.bridge.load(host);
  ProcessingInfoBridge* firstInfo = w.bridge.pluginInfo();
  // A second load is refused before it changes anything: the info pointer compared below is still
  // the one from the first load.
  EXPECT_EQ(stateFailure([&] { w.bridge.load(host); }), "load() has already be invoked.");
  EXPECT_EQ(w.bridge.pluginInfo(), firstInfo);
  EXPECT_TRUE(w.bridge.isLoaded());

  w.bridge.startProcessing(host);
  EXPECT_EQ(w.bridge.pluginInfo(), firstInfo);  // same host info: the plugin keeps its view
  EXPECT_EQ(stateFailure([&] { w.bridge.startProcessing(host); }),
            "This plugin has already been started. You may want to call stopProcessing() first to restart it");
  auto& plugin = w.plugin<testplugins::StretchLike>();
  // The single "start" shows that the refused second start never reached the plugin.
  EXPECT_EQ(plugin.calls, std::vector<std::string>{"start"});
  EXPECT_EQ(plugin.startRate, 48000.0);
  EXPECT_EQ(plugin.startChannels, 3);

  // Called twice on purpose: the plugin must see "begin" once, however often the host repeats the
  // call.
  w.bridge.beginIfWorth(host);
  w.bridge.beginIfWorth(host);
  EXPECT_EQ(plugin.calls, (std::vector<std::string>{"start", "begin"}));
}

TEST(PluginToHostWrapperTest, LoadCallsTheLoadCapabilityAndAppliesDefaults) {
  Wrapped stretch(testplugins::StretchLike::declaration());
  HostInfo host;
  stretch.bridge.load(host);
  auto& plugin = stretch.plugin<testplugins::StretchLike>();
  EXPECT_EQ(plugin.ratio, 1.0);
  EXPECT_EQ(plugin.quality, 3);
  EXPECT_EQ(plugin.transientSensivity, 0.5f);

  // This plugin records the channel count it is given while loading, so 6 shows that the host info
  // was passed on.
  Wrapped bare(testplugins::Bare::declaration());
  HostInfo six(44100.0f, 6);
  bare.bridge.load(six);
  EXPECT_EQ(bare.plugin<testplugins::Bare>().loadedChannels, 6);
}

TEST(PluginToHostWrapperTest, ANewHostInfoAtStartGivesThePluginANewView) {
  Wrapped w(testplugins::StretchLike::declaration());
  HostInfo atLoad(44100.0f, 2);
  HostInfo atStart(22050.5f, 1);
  w.bridge.load(atLoad);
  ProcessingInfoBridge* first = w.bridge.pluginInfo();
  w.bridge.startProcessing(atStart);
  EXPECT_NE(w.bridge.pluginInfo(), first);
  EXPECT_EQ(w.bridge.pluginInfo()->getSampleRate(), static_cast<double>(22050.5f));
  EXPECT_EQ(w.bridge.pluginInfo()->getTotalNbChannels(), 1);
  // The view is replaced but the storage is not: the new view refers to the wrapper's own storage
  // object, so what the plugin kept there at load stays reachable.
  EXPECT_EQ(&w.bridge.pluginInfo()->storage(), w.bridge.storage());
}

TEST(PluginToHostWrapperTest, ChunkLengthsFollowThePluginThenTheHost) {
  struct Case {
    int32_t pluginChunk;  // 0: no fixed chunk length
    HostInfo host;
    int32_t preferred, actual, max;
  };
  // The preferred length is ((hostMin - 1) / chunk) * chunk + chunk. For a chunk of 512 and a
  // minimum of 1025, 1024 / 512 = 2, giving 2 * 512 + 512 = 1536; for 1024, 1023 / 512 = 1, giving
  // 1024. A plugin without a positive chunk length reports -1, and the host's maximum, such as
  // 300, is then used for both the actual and the maximum length.
  const Case cases[] = {
      {0, HostInfo(), -1, 2048, 2048},
      {0, HostInfo(44100.0f, 2, 1, 300), -1, 300, 300},
      {1024, HostInfo(), 1024, 1024, 1024},
      // The smallest multiple of the plugin's length that the host accepts.
      {512, HostInfo(44100.0f, 2, 1000), 1024, 1024, 1024},
      {512, HostInfo(44100.0f, 2, 1024), 1024, 1024, 1024},
      {512, HostInfo(44100.0f, 2, 1025), 1536, 1536, 1536},
      {-5, HostInfo(), -1, 2048, 2048},
      // (0 - 1) / 512 truncates toward zero: no multiple is added.
      {512, HostInfo(44100.0f, 2, 0), 512, 512, 512},
      // 32-bit arithmetic wraps: (INT32_MIN - 1) is INT32_MAX, 4194303 x 512 + 512 = 2^31 is
      // INT32_MIN, so no preferred length remains and the defaults take over.
      {512, HostInfo(44100.0f, 2, std::numeric_limits<int32_t>::min()), std::numeric_limits<int32_t>::min(), 2048,
       2048},
  };
  for (const Case& c : cases) {
    // Zero selects a plugin class that declares no chunk length at all. Zero returned by a class
    // that does declare one is a different case, tested after the loop.
    Wrapped w(c.pluginChunk == 0 ? testplugins::Bare::declaration() : testplugins::StretchLike::declaration());
    if (c.pluginChunk != 0) {
      w.plugin<testplugins::StretchLike>().chunk = c.pluginChunk;
    }
    w.bridge.load(c.host);
    EXPECT_EQ(w.bridge.getPreferredChunkLength(), c.preferred) << c.pluginChunk;
    EXPECT_EQ(w.bridge.getActualChunkLength(), c.actual) << c.pluginChunk;
    EXPECT_EQ(w.bridge.getActualMaxChunkLength(), c.max) << c.pluginChunk;
  }
  // A declared length of 0 passes load and fails only when the preferred length is asked for,
  // because that is where the division happens.
  Wrapped zero(testplugins::StretchLike::declaration());
  zero.plugin<testplugins::StretchLike>().chunk = 0;
  HostInfo host;
  zero.bridge.load(host);
  EXPECT_THROW(zero.bridge.getPreferredChunkLength(), common::utils::ArithmeticError);
}

TEST(PluginToHostWrapperTest, LatenciesRoundToWholeFramesAndDecideReBuffering) {
  struct Case {
    double input, output;
    int32_t roundedInput, roundedOutput;
    bool rebuffer;
  };
  // Rounding adds 0.5 and truncates toward zero: 300.6 becomes 301.1 and then 301, while -3.0
  // becomes -2.5 and then -2. Re-buffering is needed as soon as one rounded latency is above zero,
  // so 0.49 does not cause it, 0.5 does, and the negative result does not.
  const Case cases[] = {
      {0.4, 0.4, 0, 0, false}, {0.49, 0.0, 0, 0, false}, {0.0, 0.5, 0, 1, true},
      {0.5, 0.0, 1, 0, true},  {300.6, 2.2, 301, 2, true}, {-3.0, 0.0, -2, 0, false},
  };
  for (const Case& c : cases) {
    Wrapped w(testplugins::DelayLine::declaration());
    auto& plugin = w.plugin<testplugins::DelayLine>();
    plugin.inputLatency = c.input;
    plugin.outputLatency = c.output;
    HostInfo host;
    w.bridge.load(host);
    EXPECT_EQ(w.bridge.getLatencyAsDouble(common::IoDirection::INPUT), c.input);
    EXPECT_EQ(w.bridge.getLatency(common::IoDirection::INPUT), c.roundedInput) << c.input;
    EXPECT_EQ(w.bridge.getLatency(common::IoDirection::OUTPUT), c.roundedOutput) << c.output;
    EXPECT_EQ(w.bridge.needsRebuffering(), c.rebuffer) << c.input << " " << c.output;
  }
  Wrapped bare(testplugins::Bare::declaration());
  // A plugin that declares no latency reports 0.0, and the question may be asked before load.
  EXPECT_EQ(bare.bridge.getLatencyAsDouble(common::IoDirection::OUTPUT), 0.0);
}

TEST(PluginToHostWrapperTest, ParametersAreSortedStablyAndSetByExactName) {
  Wrapped ordered(ordered::Ordered::declaration());
  std::vector<std::string> names;
  for (const auto& p : ordered.bridge.getParameters()) {
    names.push_back(p->getName());
  }
  // b and c share order 1 and keep the order of their declaration; a has order 2 and moves to the
  // end although it was declared first.
  EXPECT_EQ(names, (std::vector<std::string>{"b", "c", "a"}));
  // Equal addresses: repeated calls return the same list object, not a new one each time.
  EXPECT_EQ(&ordered.bridge.getParameters(), &ordered.bridge.getParameters());

  Wrapped w(testplugins::StretchLike::declaration());
  HostInfo host;
  w.bridge.load(host);
  w.bridge.setParameterValue("quality", Value::ofInt32(5));
  w.bridge.setParameterValue("ratio", 2.5);
  w.bridge.setParameterValue("transientSensivity", Value::ofFloat(0.25f));
  auto& plugin = w.plugin<testplugins::StretchLike>();
  EXPECT_EQ(plugin.quality, 5);
  EXPECT_EQ(plugin.ratio, 2.5);
  EXPECT_EQ(plugin.transientSensivity, 0.25f);
  try {
    // "Quality" differs from the property name only in case, yet it is unknown: parameters are
    // looked up by property name, without case folding.
    w.bridge.setParameterValue("Quality", Value::ofInt32(3));
    FAIL();
  } catch (const common::utils::InvalidArgument& e) {
    EXPECT_STREQ(e.what(), "Unknown parameter \"Quality\"");
  }
  // The double overload sends a double, which an int parameter refuses.
  EXPECT_THROW(w.bridge.setParameterValue("quality", 3.0), common::utils::TypeMismatch);
  EXPECT_EQ(plugin.quality, 5);
}

TEST(PluginToHostWrapperTest, NamesComeFromTheNameRecordOrTheClassName) {
  struct Case {
    const char* in;
    const char* out;
  };
  // A space is put between a character and the capital after it, taking pairs that do not overlap.
  // "ABCD" splits into the pairs AB and CD, giving "A B" and "C D", joined as "A BC D"; in "ABC"
  // the last C has no partner left and stays attached to the B.
  const Case cases[] = {{"", ""},       {"Ratio", "Ratio"}, {"TransientSensivity", "Transient Sensivity"},
                        {"ABC", "A BC"}, {"ABCD", "A BC D"}, {"aB", "a B"},
                        {"x", "x"},      {"DelayLine", "Delay Line"}};
  for (const Case& c : cases) {
    EXPECT_EQ(PluginToHostWrapper::convertName(c.in), c.out) << c.in;
  }
  Wrapped stretch(testplugins::StretchLike::declaration());
  EXPECT_EQ(stretch.bridge.getName(), "Time Stretch Test");
  EXPECT_EQ(stretch.bridge.toString(),
            "IEffect Wrapper [name=Time Stretch Test,class=testplugins::StretchLike,interface=IPullEffect");
  // DelayLine carries no name record, so its name is the simple class name split into words.
  Wrapped delay(testplugins::DelayLine::declaration());
  EXPECT_EQ(delay.bridge.getName(), "Delay Line");
  auto overrides = std::make_shared<utils::Properties>();
  overrides->set("Name", "Slow Stretch");
  Wrapped renamed(testplugins::DelayLine::declaration(), overrides);
  EXPECT_EQ(renamed.bridge.getName(), "Slow Stretch");
  // A record in code wins over the table.
  Wrapped kept(testplugins::StretchLike::declaration(), overrides);
  EXPECT_EQ(kept.bridge.getName(), "Time Stretch Test");
}

}  // namespace
}  // namespace ploven::engine
