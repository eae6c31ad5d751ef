#pragma once

#include <cstdint>
#include <memory>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/IoDirection.h"
#include "ploven/common/PlanarView.h"
#include "ploven/common/reflect/ClassDecl.h"
#include "ploven/plugin/IMultiChanPullEffect.h"
#include "ploven/plugin/IProcessingInfo.h"
#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/IStartStop.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "ploven/plugin/opt/spec/ILatency.h"
#include "ploven/plugin/opt/spec/ILengthChange.h"
#include "ploven/plugin/opt/spec/IMaxReadLength.h"
#include "ploven/plugin/opt/spec/IRequiredBeforeAfter.h"
#include "vrex/base/IVeltraEngine.h"

namespace vrex {

// The time-stretch plugin: a multichannel pull effect with three parameters. Starting it
// builds the engine for the chosen quality; everything else is forwarded to that engine.
class VeltraTimeStretch final : public ploven::plugin::IMultiChanPullEffect,
                                public ploven::plugin::opt::callback::IStartStop,
                                public ploven::plugin::opt::callback::IBeginProcessing,
                                public ploven::plugin::opt::spec::IFixedChunkLength,
                                public ploven::plugin::opt::spec::ILatency,
                                public ploven::plugin::opt::spec::ILengthChange,
                                public ploven::plugin::opt::spec::IMaxReadLength,
                                public ploven::plugin::opt::spec::IRequiredBeforeAfter {
 public:
  VeltraTimeStretch() = default;
  ~VeltraTimeStretch() override;

  int32_t getFixedChunkLength() override;
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  double getLatency(ploven::common::IoDirection direction) override;
  // The engine's longest read of its source, known once started.
  int32_t getMaxReadLength() override;
  int32_t process(ploven::common::IMultiChanAudioSource& source, const ploven::common::AudioBlock& output) override;

  void stopProcessing() override {}
  double getLengthChange() override { return m_ratio; }
  bool canWriteFasterThanRead() const { return m_ratio > 1.0; }
  int64_t getRequiredSamplesBefore(const ploven::plugin::IProcessingInfo&) override { return 0; }
  int64_t getRequiredSamplesAfter(const ploven::plugin::IProcessingInfo&) override { return 0; }

  // Parameters. The framework sets the defaults at load and the library its own values; the
  // engine copies them when processing starts.
  double getRatio() const { return m_ratio; }
  void setRatio(double ratio) { m_ratio = ratio; }
  int32_t getQuality() const { return m_quality; }
  void setQuality(int32_t quality) { m_quality = quality; }
  float getTransientSensivity() const { return m_transientSensivity; }
  void setTransientSensivity(float transientSensivity) { m_transientSensivity = transientSensivity; }

  // The declaration table through which the framework finds the plugin's shape and parameters.
  static const ploven::common::reflect::ClassDecl& declaration();

  // The engine built by startProcessing; null before.
  base::IVeltraEngine* engine() const { return m_engine.get(); }

 private:
  base::IVeltraEngine& requireEngine() const;

  std::unique_ptr<base::IVeltraEngine> m_engine;
  double m_ratio = 0.0;  // output length / input length
  float m_transientSensivity = 0.0f;
  int32_t m_quality = 0;
};

}  // namespace vrex
