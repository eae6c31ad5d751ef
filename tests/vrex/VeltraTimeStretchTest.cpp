#include "vrex/VeltraTimeStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ploven/common/reflect/Instance.h"
#include "ploven/engine/bridges/McPullFromMcPull.h"
#include "ploven/engine/bridges/mthread/MtContext.h"
#include "ploven/host/IProcessingInfo.h"
#include "ploven/host/effect/IPullEffect.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/plugin/opt/doc/Category.h"
#include "ploven/plugin/opt/doc/Description.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/param/Order.h"
#include "ploven/plugin/param/Range.h"
#include "ploven/plugin/param/Scale.h"
#include "vrex/base/VeltraZeroEngine.h"

namespace vrex {
namespace {

using ploven::common::IoDirection;
using ploven::common::reflect::ClassDecl;
using ploven::common::reflect::OperationDecl;
using namespace ploven::plugin;

class Info final : public IProcessingInfo {
 public:
  Info(double rate, int32_t channels) : m_rate(rate), m_channels(channels) {}
  int32_t getNumberOfChannels() const override { return m_channels; }
  double getSampleRate() const override { return m_rate; }

 private:
  double m_rate;
  int32_t m_channels;
};

const OperationDecl* findOperation(const ClassDecl& decl, const std::string& name) {
  for (const OperationDecl& op : decl.operations()) {
    if (op.name == name) {
      return &op;
    }
  }
  return nullptr;
}

TEST(VeltraTimeStretchTest, DeclaresItsNameDescriptionAndCategory) {
  const ClassDecl& decl = VeltraTimeStretch::declaration();
  EXPECT_EQ("vrex::VeltraTimeStretch", decl.name());
  EXPECT_EQ("VeltraTimeStretch", decl.simpleName());
  EXPECT_EQ("Time Stretch Veltra", decl.record<opt::doc::Name>()->value);
  EXPECT_EQ("Change the speed without affecting the pitch\nOptimized for best quality / speed ratio",
            decl.record<opt::doc::Description>()->value);
  const auto category = decl.record<opt::doc::Category>();
  ASSERT_TRUE(category.has_value());
  EXPECT_EQ("Tempo", category->value);
  EXPECT_TRUE(category->alternatives.empty());
  EXPECT_EQ(nullptr, decl.baseClass());
  EXPECT_TRUE(decl.canInstantiate());
}

TEST(VeltraTimeStretchTest, TheOnlyPluginShapeIsTheMultichannelPull) {
  const ClassDecl& decl = VeltraTimeStretch::declaration();
  std::vector<std::string> shapes;
  for (const auto* interface : decl.declaredInterfaces()) {
    if (interface->extendsDirectly(ploven::common::reflect::interfaceOf<IPlugin>())) {
      shapes.push_back(interface->name());
    }
  }
  EXPECT_EQ(std::vector<std::string>{"ploven::plugin::IMultiChanPullEffect"}, shapes);
  EXPECT_EQ(7u, decl.declaredInterfaces().size());
}

TEST(VeltraTimeStretchTest, ParameterGettersCarryOrderRangeAndScale) {
  const ClassDecl& decl = VeltraTimeStretch::declaration();
  struct Expected {
    const char* getter;
    int order;
    double min, max, def;
    bool logarithmic;
  };
  for (const Expected& e : {Expected{"getRatio", 1, 0.25, 4.0, 1.0, true}, Expected{"getQuality", 2, 1.0, 5.0, 3.0, false},
                            Expected{"getTransientSensivity", 3, 0.0, 1.0, 0.5, false}}) {
    SCOPED_TRACE(e.getter);
    const OperationDecl* op = findOperation(decl, e.getter);
    ASSERT_NE(nullptr, op);
    const auto order = op->record<param::Order>();
    const auto range = op->record<param::Range>();
    ASSERT_TRUE(order && range);
    EXPECT_EQ(e.order, order->value);
    EXPECT_EQ(e.min, range->minValue);
    EXPECT_EQ(e.max, range->maxValue);
    EXPECT_EQ(e.def, range->defaultValue);
    const auto scale = op->record<param::Scale>();
    EXPECT_EQ(e.logarithmic, scale.has_value());
    if (scale) {
      EXPECT_EQ(param::ScaleType::LOGARITHMIC, scale->value);
      EXPECT_EQ(10, scale->steps);
    }
    EXPECT_FALSE(op->record<opt::doc::Name>().has_value());
  }
  EXPECT_EQ("Time Stretch ratio\nValues > 1 make the audio slower\nValues < 1 make the audio faster",
            findOperation(decl, "getRatio")->record<opt::doc::Description>()->value);
  EXPECT_EQ("Precision of the result\nHigher values mean better quality but slower processing",
            findOperation(decl, "getQuality")->record<opt::doc::Description>()->value);
  EXPECT_FALSE(findOperation(decl, "getTransientSensivity")->record<opt::doc::Description>().has_value());
}

TEST(VeltraTimeStretchTest, SettersReachThePluginThroughTheTable) {
  ploven::common::reflect::Instance instance = VeltraTimeStretch::declaration().newInstance();
  auto* plugin = static_cast<VeltraTimeStretch*>(instance.get());
  const ClassDecl& decl = VeltraTimeStretch::declaration();
  const auto set = [&](const char* setter, ploven::common::reflect::Value value) {
    const ploven::common::reflect::Value args[] = {value};
    findOperation(decl, setter)->invoke(instance.get(), args);
  };
  set("setRatio", ploven::common::reflect::Value::ofDouble(2.5));
  set("setQuality", ploven::common::reflect::Value::ofInt32(4));
  set("setTransientSensivity", ploven::common::reflect::Value::ofFloat(0.25f));
  EXPECT_EQ(2.5, plugin->getRatio());
  EXPECT_EQ(4, plugin->getQuality());
  EXPECT_EQ(0.25f, plugin->getTransientSensivity());
}

TEST(VeltraTimeStretchTest, QualityOneBuildsTheSingleResolutionEngine) {
  VeltraTimeStretch plugin;
  plugin.setRatio(2.0);
  plugin.setQuality(1);
  plugin.setTransientSensivity(0.5f);
  plugin.startProcessing(Info(44100.0, 2));
  ASSERT_NE(nullptr, dynamic_cast<base::VeltraZeroEngine*>(plugin.engine()));
  EXPECT_EQ(2048, plugin.getFixedChunkLength());
  const double output = plugin.getLatency(IoDirection::OUTPUT);
  EXPECT_GT(output, 0.0);
  EXPECT_EQ(output / 2.0, plugin.getLatency(IoDirection::INPUT));

  // The running engine keeps the ratio it was built with.
  plugin.setRatio(4.0);
  EXPECT_EQ(4.0, plugin.getRatio());
  EXPECT_EQ(output / 2.0, plugin.getLatency(IoDirection::INPUT));
}

// The host side of the framework: what the library promises at load and start.
class HostInfo final : public ploven::host::IProcessingInfo {
 public:
  float getSampleRate() const override { return 44100.0f; }
  int32_t getNumberOfChannels() const override { return 2; }
  int32_t getMinimumChunkLength() const override { return 1; }
  int32_t getPreferredHostChunkLength() const override { return -1; }
};

TEST(VeltraTimeStretchTest, ThroughThePullBridgeTheParametersComeInOrderWithTheirDefaults) {
  ploven::engine::bridges::mthread::MtContext context;
  ploven::engine::bridges::McPullFromMcPull bridge;
  bridge.init(VeltraTimeStretch::declaration().newInstance(),
              ploven::common::reflect::interfaceOf<ploven::host::effect::IPullEffect>(), nullptr, context);
  auto& plugin = *static_cast<VeltraTimeStretch*>(bridge.plugin().get());
  EXPECT_EQ("Time Stretch Veltra", bridge.getName());

  const HostInfo host;
  bridge.load(host);
  EXPECT_EQ(1.0, plugin.getRatio());
  EXPECT_EQ(3, plugin.getQuality());
  EXPECT_EQ(0.5f, plugin.getTransientSensivity());
  std::vector<std::string> names;
  for (const auto& parameter : bridge.getParameters()) {
    names.push_back(parameter->getName());
  }
  EXPECT_EQ((std::vector<std::string>{"ratio", "quality", "transientSensivity"}), names);

  bridge.setParameterValue("ratio", ploven::common::reflect::Value::ofDouble(0.5));
  bridge.setParameterValue("quality", ploven::common::reflect::Value::ofInt32(1));
  bridge.setParameterValue("transientSensivity", ploven::common::reflect::Value::ofFloat(0.0f));
  EXPECT_THROW(bridge.setParameterValue("quality", ploven::common::reflect::Value::ofInt32(7)),
               ploven::common::utils::InvalidArgument);
  EXPECT_EQ(1, plugin.getQuality());
  bridge.startProcessing(host);
  ASSERT_NE(nullptr, dynamic_cast<base::VeltraZeroEngine*>(plugin.engine()));
  EXPECT_EQ(2048, bridge.getPreferredChunkLength());
  EXPECT_EQ(plugin.getLatency(IoDirection::OUTPUT) / 0.5, plugin.getLatency(IoDirection::INPUT));
}

TEST(VeltraTimeStretchTest, PyramidQualitiesAreRefusedCleanly) {
  for (int32_t quality : {2, 3, 4, 5}) {
    VeltraTimeStretch plugin;
    plugin.setRatio(1.0);
    plugin.setQuality(quality);
    EXPECT_THROW(plugin.startProcessing(Info(44100.0, 1)), ploven::common::utils::Unsupported) << quality;
    EXPECT_EQ(nullptr, plugin.engine());
  }
}

TEST(VeltraTimeStretchTest, NothingButTheSettersWorksBeforeStart) {
  VeltraTimeStretch plugin;
  EXPECT_THROW(plugin.getFixedChunkLength(), ploven::common::utils::NullReference);
  EXPECT_THROW(plugin.getLatency(IoDirection::OUTPUT), ploven::common::utils::NullReference);
  EXPECT_THROW(plugin.beginProcessing(Info(44100.0, 1)), ploven::common::utils::NullReference);
}

}  // namespace
}  // namespace vrex
