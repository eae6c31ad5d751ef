#pragma once

#include <cstdint>
#include <memory>

#include "ploven/common/IMultiChanAudioSource.h"
#include "vrex/base/IVeltraEngine.h"

namespace vrex::base {

// Makes an engine's total output exact: counts the input frames that really arrive, keeps
// feeding zeros after the end so that the tail is flushed out, and cuts the output off at
// round(input frames × ratio).
class SampleAccurateEngineWrapper final : public IVeltraEngine {
 public:
  // The source the engine reads: the first process call's source, padded with zeros after its
  // end, so that the engine always sees full blocks.
  class ZeroPaddedAudioSource final : public ploven::common::IMultiChanAudioSource {
   public:
    ZeroPaddedAudioSource(SampleAccurateEngineWrapper& wrapper, ploven::common::IMultiChanAudioSource& source)
        : m_source(source), m_wrapper(wrapper) {}

    void close() override { m_source.close(); }
    ploven::common::AudioStreamFormat getAudioFormat() override { return m_source.getAudioFormat(); }
    // Always returns the full block length.
    int32_t readSamples(const ploven::common::AudioBlock& buffers) override;

   private:
    ploven::common::IMultiChanAudioSource& m_source;
    SampleAccurateEngineWrapper& m_wrapper;
  };

  SampleAccurateEngineWrapper(std::unique_ptr<IVeltraEngine> engine, double ratio);

  int32_t getFixedChunkLength() override;
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  double getLatency(ploven::common::IoDirection direction) override;
  // The engine's: the padded source reads with the engine's own lengths.
  int32_t getMaxReadLength() override;
  // The first call fixes the source for good; later calls read it whatever they pass. After the
  // end of input the results run down to the exact total and then stay 0.
  int32_t process(ploven::common::IMultiChanAudioSource& source, const ploven::common::AudioBlock& output) override;

  void stopProcessing() override;
  int64_t getRequiredSamplesBefore(const ploven::plugin::IProcessingInfo& info) override;
  int64_t getRequiredSamplesAfter(const ploven::plugin::IProcessingInfo& info) override;

  int64_t getInputFrames() const { return m_inputFrames; }
  int64_t getOutputFrames() const { return m_outputFrames; }
  bool isInputEnded() const { return m_inputEnded; }

 private:
  std::unique_ptr<IVeltraEngine> m_engine;
  // Created on the first process call: the wrapper's only allocation.
  std::unique_ptr<ZeroPaddedAudioSource> m_paddedSource;
  double m_ratio;
  int64_t m_inputFrames = 0;
  int64_t m_outputFrames = 0;
  bool m_inputEnded = false;
};

}  // namespace vrex::base
