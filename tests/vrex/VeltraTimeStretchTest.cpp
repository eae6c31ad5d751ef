#include "vrex/VeltraTimeStretch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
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
#include "vrex/base/SampleAccurateEngineWrapper.h"
#include "vrex/base/VeltraEngine.h"
#include "vrex/base/VeltraZeroEngine.h"
#include "vrex/pyramid/PyramidTestSupport.h"
#include "vrex/stft/StftTestSupport.h"

namespace vrex {
namespace {

using ploven::common::IoDirection;
using ploven::common::reflect::ClassDecl;
using ploven::common::reflect::OperationDecl;
using namespace ploven::plugin;

// The plugin-side processing info, for tests that call the plugin without a bridge. It gives the
// rate as a double, while the host-side HostInfo further down gives a float.
class Info final : public IProcessingInfo {
 public:
  Info(double rate, int32_t channels) : m_rate(rate), m_channels(channels) {}
  int32_t getNumberOfChannels() const override { return m_channels; }
  double getSampleRate() const override { return m_rate; }

 private:
  double m_rate;
  int32_t m_channels;
};

// Returns the first operation with that name, or null if there is none. The pointer refers into
// the declaration, so it must not outlive it.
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
  // The plugin's interfaces are listed separately from its base class, so having none here does
  // not conflict with the seven interfaces counted in the next test.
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
  // The seven capabilities of a time-stretch plugin, and its longest input read for the host.
  EXPECT_EQ(8u, decl.declaredInterfaces().size());
}

TEST(VeltraTimeStretchTest, ParameterGettersCarryOrderRangeAndScale) {
  const ClassDecl& decl = VeltraTimeStretch::declaration();
  // One row for each parameter getter: its position, its limits and default, and whether it has a
  // logarithmic scale.
  struct Expected {
    const char* getter;
    int order;
    double min, max, def;
    bool logarithmic;
  };
  // Only the ratio is logarithmic. Its limits 0.25 and 4.0 are each a factor of 4 away from the
  // default 1.0, so that default lies in the middle of such a scale.
  for (const Expected& e : {Expected{"getRatio", 1, 0.25, 4.0, 1.0, true}, Expected{"getQuality", 2, 1.0, 5.0, 3.0, false},
                            Expected{"getTransientSensivity", 3, 0.0, 1.0, 0.5, false}}) {
    SCOPED_TRACE(e.getter);
    const OperationDecl* op = findOperation(decl, e.getter);
    ASSERT_NE(nullptr, op);
    const auto order = op->record<param::Order>();
    const auto range = op->record<param::Range>();
    // Fatal, because the checks below dereference both records.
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
    // No display name is recorded on the getters; the bridge test below sees the parameters as
    // "ratio", "quality" and "transientSensivity".
    EXPECT_FALSE(op->record<opt::doc::Name>().has_value());
  }
  EXPECT_EQ("Time Stretch ratio\nValues > 1 make the audio slower\nValues < 1 make the audio faster",
            findOperation(decl, "getRatio")->record<opt::doc::Description>()->value);
  EXPECT_EQ("Precision of the result\nHigher values mean better quality but slower processing",
            findOperation(decl, "getQuality")->record<opt::doc::Description>()->value);
  EXPECT_FALSE(findOperation(decl, "getTransientSensivity")->record<opt::doc::Description>().has_value());
}

TEST(VeltraTimeStretchTest, SettersReachThePluginThroughTheTable) {
  // The instance holds the object, and plugin only points at it, so the instance must stay in
  // scope to the end of the test.
  ploven::common::reflect::Instance instance = VeltraTimeStretch::declaration().newInstance();
  auto* plugin = static_cast<VeltraTimeStretch*>(instance.get());
  const ClassDecl& decl = VeltraTimeStretch::declaration();
  // Calls the setter through its declared operation, the way a caller that knows only names would.
  // The three values differ from each other and from the defaults, so a setter wired to the wrong
  // field would show.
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
  // The cast tells which engine class the quality selected, since engine() gives only the common
  // type.
  ASSERT_NE(nullptr, dynamic_cast<base::VeltraZeroEngine*>(plugin.engine()));
  EXPECT_EQ(2048, plugin.getFixedChunkLength());
  const double output = plugin.getLatency(IoDirection::OUTPUT);
  EXPECT_GT(output, 0.0);
  // Input latency is the output latency divided by the ratio. Halving a double is exact, so the
  // values can be compared without a tolerance.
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
  // Quality 1 at ratio 0.5: overlap 16, so that the input hop is an eighth of a frame.
  EXPECT_EQ(256, bridge.getPreferredChunkLength());
  EXPECT_EQ(plugin.getLatency(IoDirection::OUTPUT) / 0.5, plugin.getLatency(IoDirection::INPUT));
}

TEST(VeltraTimeStretchTest, PyramidQualitiesBuildTheBandPyramidEngine) {
  struct Case {
    int32_t quality;
    int32_t chunk;
  };
  // The chunk is the longest level hop: 4096 / 4 at quality 2, the decimated levels' 2048 above.
  for (const Case c : {Case{2, 1024}, Case{3, 2048}, Case{4, 2048}, Case{5, 2048}}) {
    SCOPED_TRACE(c.quality);
    VeltraTimeStretch plugin;
    plugin.setRatio(1.5);
    plugin.setQuality(c.quality);
    plugin.setTransientSensivity(0.5f);
    plugin.startProcessing(Info(44100.0, 2));
    if (c.quality == 2) {
      // Quality 2 exposes the pyramid engine itself, so its settings can be read back. The higher
      // qualities put a wrapper around theirs, and only the wrapper's type is checked.
      const auto* engine = dynamic_cast<base::VeltraEngine*>(plugin.engine());
      ASSERT_NE(nullptr, engine);
      EXPECT_EQ(2, engine->getQuality());
      EXPECT_EQ(0.5, engine->getTransientSensitivity());
    } else {
      // Only the wrapper trims the output to input length × ratio.
      ASSERT_NE(nullptr, dynamic_cast<base::SampleAccurateEngineWrapper*>(plugin.engine()));
    }
    EXPECT_EQ(c.chunk, plugin.getFixedChunkLength());
    const double output = plugin.getLatency(IoDirection::OUTPUT);
    EXPECT_GT(output, 0.0);
    // The same rule as for the single-resolution engine. The ratio set afterwards must not move
    // the latency, or a running engine would report a delay it does not have.
    EXPECT_EQ(output / 1.5, plugin.getLatency(IoDirection::INPUT));
    plugin.setRatio(4.0);
    EXPECT_EQ(output / 1.5, plugin.getLatency(IoDirection::INPUT));
  }
}

TEST(VeltraTimeStretchTest, QualitiesOutsideTheRangeAreRefusedCleanly) {
  for (int32_t quality : {0, 6}) {
    VeltraTimeStretch plugin;
    plugin.setRatio(1.0);
    // The plugin's own setter takes any value; the check comes in startProcessing. Through the
    // bridge, an out-of-range quality is refused when it is set.
    plugin.setQuality(quality);
    EXPECT_THROW(plugin.startProcessing(Info(44100.0, 1)), ploven::common::utils::InvalidArgument) << quality;
    // A refused start must leave no engine behind that later calls could mistake for a started
    // one.
    EXPECT_EQ(nullptr, plugin.engine());
  }
}

namespace {

// A plugin at the default transient sensitivity, started.
std::unique_ptr<VeltraTimeStretch> startedPlugin(double ratio, int32_t quality, const Info& info) {
  auto plugin = std::make_unique<VeltraTimeStretch>();
  plugin->setRatio(ratio);
  plugin->setQuality(quality);
  plugin->setTransientSensivity(0.5f);
  plugin->startProcessing(info);
  return plugin;
}

// Runs a started plugin until its output ends or `wanted` frames have come; channel 0.
std::vector<float> runPlugin(VeltraTimeStretch& plugin, const Info& info, int64_t inputFrames,
                             std::function<float(int, int64_t)> signal, int64_t wanted) {
  // Has to follow startProcessing, as it throws while there is no engine.
  plugin.beginProcessing(info);
  vrex::stft::testing::SignalSource source(info.getNumberOfChannels(), std::move(signal), inputFrames);
  // One block of the plugin's fixed chunk length, reused for every call; its samples are copied
  // out before the next call overwrites them.
  ploven::common::AudioBuffer out(info.getNumberOfChannels(), plugin.getFixedChunkLength());
  std::vector<float> y;
  // Whole blocks are added, so the result can be longer than wanted by up to one frame less than a
  // block. Callers that stop early must not rely on the exact size.
  while (static_cast<int64_t>(y.size()) < wanted) {
    const int n = plugin.process(source, out.view());
    y.insert(y.end(), out[0].begin(), out[0].begin() + n);
    // A block that is not full is the last one. Its frames have already been kept, and a count of
    // 0 adds none.
    if (n < out.frames()) {
      break;
    }
  }
  return y;
}

}  // namespace

// A stationary tone keeps its frequency (within 0.5 %) and level (within 1.5 dB) once the
// output has settled, at every pyramid quality: one tone in the lowest level's band and one
// in the top level's, measured apart by a Hann-windowed DFT. The tones sit on a noise floor
// 60 dB down, as recorded audio does: over the bare rounding noise of a synthetic sine,
// almost every bin is placed by a frequency step, which the quality-3 detector takes for a
// broadband onset.
TEST(VeltraTimeStretchTest, StationarySinesKeepFrequencyAndLevel) {
  namespace pt = vrex::pyramid::testing;
  const double tones[] = {440.0, 5000.0};
  const double amplitude = 0.4;
  for (int32_t quality : {2, 3, 4, 5}) {
    for (double ratio : {0.5, 1.5, 2.0}) {
      SCOPED_TRACE("quality " + std::to_string(quality) + ", ratio " + std::to_string(ratio));
      const Info info(44100.0, 1);
      const auto started = startedPlugin(ratio, quality, info);
      VeltraTimeStretch& plugin = *started;
      // The latency is cut to whole frames, since it serves as an index into the output.
      const auto latency = static_cast<std::size_t>(plugin.getLatency(IoDirection::OUTPUT));
      // The first 6144 frames after the latency are left out as settling time, and the following
      // 4096 are measured.
      const std::size_t settle = 6144;
      const std::size_t steady = 4096;
      const std::size_t total = latency + settle + steady;
      // Enough input for the wanted output plus 8192 frames to spare, so the stream does not end
      // inside the measured stretch. At ratio 0.5 the plugin uses two input frames for each output
      // frame, hence the division.
      const std::vector<float> y = runPlugin(
          plugin, info, static_cast<int64_t>(static_cast<double>(total) / ratio) + 8192,
          [&](int, int64_t i) {
            double v = 0.001 * static_cast<double>(vrex::stft::testing::noise(0, i));
            for (double f : tones) {
              v += amplitude * std::sin(2 * M_PI * f * static_cast<double>(i) / 44100.0);
            }
            return static_cast<float>(v);
          },
          static_cast<int64_t>(total));
      // Fatal, because the measurement below reads up to index total.
      ASSERT_GE(y.size(), total);
      for (double f : tones) {
        const pt::TonePeak peak = pt::measureTone(y, latency + settle, steady, f, 44100.0);
        // Half a percent allows 2.2 Hz at 440 Hz and 25 Hz at 5000 Hz.
        EXPECT_NEAR(peak.frequency / f, 1.0, 0.005) << f << " Hz: " << peak.frequency;
        // A limit of 1.5 dB either way lets an amplitude of 0.4 come out between about 0.337 and
        // 0.475.
        EXPECT_LT(std::abs(20 * std::log10(peak.amplitude / amplitude)), 1.5) << f << " Hz: " << peak.amplitude;
      }
    }
  }
}

// The total output is the input length times the ratio, rounded half up, when the wrapper
// trims it (qualities 3 to 5); at quality 2 it is the last level's count of what it stretched,
// at most one frame off.
TEST(VeltraTimeStretchTest, TotalOutputIsTheInputLengthTimesTheRatio) {
  for (int32_t quality : {2, 3, 4, 5}) {
    for (double ratio : {0.5, 1.5, 2.0}) {
      // Odd lengths: at ratios 0.5 and 1.5 the exact product ends in one half.
      for (int64_t frames : {1001}) {
        SCOPED_TRACE("quality " + std::to_string(quality) + ", ratio " + std::to_string(ratio) + ", " +
                     std::to_string(frames) + " frames");
        const Info info(44100.0, 1);
        const auto started = startedPlugin(ratio, quality, info);
        VeltraTimeStretch& plugin = *started;
        // The wanted count is far beyond what 1001 input frames can give, so the run stops only at
        // the plugin's own short block and y holds the whole output.
        const std::vector<float> y = runPlugin(
            plugin, info, frames, [](int, int64_t i) { return 0.1f * vrex::stft::testing::noise(0, i); }, 1 << 30);
        // For 1001 frames this gives 501 at ratio 0.5 (from 500.5), 1502 at 1.5 (from 1501.5) and
        // 2002 at 2.0. Plain truncation would be one frame short in the first two cases.
        const double exact = std::floor(static_cast<double>(frames) * ratio + 0.5);
        if (quality >= 3) {
          EXPECT_EQ(static_cast<std::size_t>(exact), y.size());
        } else {
          // Each hop's count is the stretched length of its own input, rounded on its own.
          EXPECT_NEAR(exact, static_cast<double>(y.size()), 1.0);
        }
      }
    }
  }
}

// At the extremes of rate and ratio every quality builds, runs and ends on the exact length.
TEST(VeltraTimeStretchTest, EveryQualityRunsAtTheLimitsOfRateAndRatio) {
  for (int32_t quality : {2, 3, 4, 5}) {
    for (double rate : {32000.0, 192000.0}) {
      // The two ends of the ratio range. 1001 frames become 250 at 0.25 (from 250.25) and 4004 at
      // 4.0.
      for (double ratio : {0.25, 4.0}) {
        SCOPED_TRACE("quality " + std::to_string(quality) + ", " + std::to_string(rate) + " Hz, ratio " +
                     std::to_string(ratio));
        const Info info(rate, 1);
        const auto started = startedPlugin(ratio, quality, info);
        const std::vector<float> y = runPlugin(
            *started, info, 1001, [](int c, int64_t i) { return 0.1f * vrex::stft::testing::noise(c, i); }, 1 << 30);
        // A tolerance of 0.0 asks for the exact length from qualities 3 to 5; quality 2 may be one
        // frame off, as in the test above.
        EXPECT_NEAR(std::floor(1001.0 * ratio + 0.5), static_cast<double>(y.size()), quality == 2 ? 1.0 : 0.0);
      }
    }
  }
}

// Behind the pull bridge, which drops the reported output latency at the start and pads the
// input latency after the end, a pulse comes out at ratio × its input time: the latency every
// pyramid quality reports is the delay it has.
TEST(VeltraTimeStretchTest, BehindThePullBridgeAPulseLandsAtRatioTimesItsTime) {
  namespace pt = vrex::pyramid::testing;
  // The pulse sits in the middle of the 6000 frames, well away from the start, where the bridge
  // drops frames, and from the padded end.
  const double t0 = 3000.0;
  const int64_t frames = 6000;
  for (int32_t quality : {2, 3, 4, 5}) {
    for (double ratio : {1.0, 2.0}) {
      SCOPED_TRACE("quality " + std::to_string(quality) + ", ratio " + std::to_string(ratio));
      ploven::engine::bridges::mthread::MtContext context;
      ploven::engine::bridges::McPullFromMcPull bridge;
      bridge.init(VeltraTimeStretch::declaration().newInstance(),
                  ploven::common::reflect::interfaceOf<ploven::host::effect::IPullEffect>(), nullptr, context);
      const HostInfo host;
      bridge.load(host);
      // The parameters are set after load, which would otherwise put the defaults back over them,
      // and before the start that builds the engine.
      bridge.setParameterValue("ratio", ploven::common::reflect::Value::ofDouble(ratio));
      bridge.setParameterValue("quality", ploven::common::reflect::Value::ofInt32(quality));
      // The transient engines withhold part of an onset and release it later, which moves the
      // pulse's energy centroid; without them it shows the bare delay.
      bridge.setParameterValue("transientSensivity", ploven::common::reflect::Value::ofFloat(0.0f));
      bridge.startProcessing(host);
      vrex::stft::testing::SignalSource source(2, pt::gaussianPulse(t0, 40.0), frames);
      ploven::common::AudioBuffer out(2, bridge.getPreferredChunkLength());
      std::vector<float> y;
      // Starts as a full block so that the loop is entered, and ends after the first short block,
      // whose frames are still added.
      for (int n = out.frames(); n == out.frames();) {
        n = bridge.process(source, out.view());
        y.insert(y.end(), out[0].begin(), out[0].begin() + n);
      }
      // Expected at 3000 within 2 frames for ratio 1.0, and at 6000 within 100 frames for ratio
      // 2.0. An error in the reported latency would shift the pulse by the same amount.
      EXPECT_NEAR(t0 * ratio, pt::energyCentroid(y, 1500), ratio == 1.0 ? 2.0 : 100.0);
      // The dropped start and the padded end must cancel out: 6000 frames give 6000 at ratio 1.0
      // and 12000 at 2.0, each within 2.
      EXPECT_NEAR(static_cast<double>(frames) * ratio, static_cast<double>(y.size()), 2.0);
    }
  }
}

// The engine does not exist until startProcessing, and each of these calls needs it. They must
// fail with a NullReference that the caller can catch, not by following a null pointer.
TEST(VeltraTimeStretchTest, NothingButTheSettersWorksBeforeStart) {
  VeltraTimeStretch plugin;
  EXPECT_THROW(plugin.getFixedChunkLength(), ploven::common::utils::NullReference);
  EXPECT_THROW(plugin.getLatency(IoDirection::OUTPUT), ploven::common::utils::NullReference);
  EXPECT_THROW(plugin.beginProcessing(Info(44100.0, 1)), ploven::common::utils::NullReference);
}

}  // namespace
}  // namespace vrex
