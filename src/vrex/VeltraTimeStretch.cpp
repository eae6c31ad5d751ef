#include "vrex/VeltraTimeStretch.h"

#include <string>

#include "ploven/common/reflect/ClassBuilder.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/plugin/opt/doc/Category.h"
#include "ploven/plugin/opt/doc/Description.h"
#include "ploven/plugin/opt/doc/Name.h"
#include "ploven/plugin/param/Order.h"
#include "ploven/plugin/param/Range.h"
#include "ploven/plugin/param/Scale.h"
#include "ploven/plugin/param/ScaleType.h"
#include "vrex/base/SampleAccurateEngineWrapper.h"
#include "vrex/base/VeltraEngine.h"
#include "vrex/base/VeltraZeroEngine.h"

namespace vrex {

VeltraTimeStretch::~VeltraTimeStretch() = default;

const ploven::common::reflect::ClassDecl& VeltraTimeStretch::declaration() {
  using namespace ploven::plugin;
  using ploven::common::reflect::ClassBuilder;
  using ploven::common::reflect::ClassDecl;
  static const ClassDecl decl(
      ClassBuilder<VeltraTimeStretch>("vrex::VeltraTimeStretch")
          .implements<IMultiChanPullEffect, opt::callback::IStartStop, opt::callback::IBeginProcessing,
                      opt::spec::IFixedChunkLength, opt::spec::ILatency, opt::spec::ILengthChange,
                      opt::spec::IMaxReadLength, opt::spec::IRequiredBeforeAfter>()
          .records(opt::doc::Name{"Time Stretch Veltra"},
                   opt::doc::Description{"Change the speed without affecting the pitch\n"
                                         "Optimized for best quality / speed ratio"},
                   opt::doc::Category{"Tempo"})
          .operation("getFixedChunkLength", &VeltraTimeStretch::getFixedChunkLength)
          .operation("stopProcessing", &VeltraTimeStretch::stopProcessing)
          .operation("getLengthChange", &VeltraTimeStretch::getLengthChange)
          .operation("canWriteFasterThanRead", &VeltraTimeStretch::canWriteFasterThanRead)
          .operation("getRatio", &VeltraTimeStretch::getRatio, param::Order{1}, param::Range{0.25, 4.0, 1.0},
                     param::Scale{param::ScaleType::LOGARITHMIC},
                     opt::doc::Description{"Time Stretch ratio\nValues > 1 make the audio slower\n"
                                           "Values < 1 make the audio faster"})
          .operation("setRatio", &VeltraTimeStretch::setRatio)
          .operation("getQuality", &VeltraTimeStretch::getQuality, param::Order{2}, param::Range{1.0, 5.0, 3.0},
                     opt::doc::Description{"Precision of the result\n"
                                           "Higher values mean better quality but slower processing"})
          .operation("setQuality", &VeltraTimeStretch::setQuality)
          .operation("getTransientSensivity", &VeltraTimeStretch::getTransientSensivity, param::Order{3},
                     param::Range{0.0, 1.0, 0.5})
          .operation("setTransientSensivity", &VeltraTimeStretch::setTransientSensivity));
  return decl;
}

// stopProcessing leaves m_engine in place, so after a successful start this keeps returning that
// engine until another start replaces it.
base::IVeltraEngine& VeltraTimeStretch::requireEngine() const {
  if (!m_engine) {
    throw ploven::common::utils::NullReference("the time stretch has not been started");
  }
  return *m_engine;
}

int32_t VeltraTimeStretch::getFixedChunkLength() { return requireEngine().getFixedChunkLength(); }

void VeltraTimeStretch::beginProcessing(const ploven::plugin::IProcessingInfo& info) {
  requireEngine().beginProcessing(info);
}

// The engine gets copies of the parameters. A later setRatio changes getLengthChange at once, but
// the stretching only from the next start.
void VeltraTimeStretch::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  const double ratio = m_ratio;
  const int32_t quality = m_quality;
  std::unique_ptr<base::IVeltraEngine> engine;
  // Quality 1 uses an engine that takes the ratio alone, so the transient sensitivity has no
  // effect there.
  if (quality == 1) {
    engine = std::make_unique<base::VeltraZeroEngine>(ratio);
  } else {
    engine = std::make_unique<base::VeltraEngine>(ratio, quality, static_cast<double>(m_transientSensivity));
    // Quality 2 stays unwrapped. From 3 up, 48000 input frames at ratio 1.5 are trimmed to 72000
    // output frames.
    if (quality >= 3) {
      // The pyramid's output runs on past the stretched input; trim it to input length × ratio.
      engine = std::make_unique<base::SampleAccurateEngineWrapper>(std::move(engine), ratio);
    }
  }
  // Start before storing: if this throws, m_engine still holds the previous engine, or null on a
  // first start.
  engine->startProcessing(info);
  m_engine = std::move(engine);
}

int32_t VeltraTimeStretch::getMaxReadLength() { return requireEngine().getMaxReadLength(); }

double VeltraTimeStretch::getLatency(ploven::common::IoDirection direction) {
  return requireEngine().getLatency(direction);
}

int32_t VeltraTimeStretch::process(ploven::common::IMultiChanAudioSource& source,
                                   const ploven::common::AudioBlock& output) {
  return requireEngine().process(source, output);
}

}  // namespace vrex
