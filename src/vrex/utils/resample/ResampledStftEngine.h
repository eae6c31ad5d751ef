#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "vrex/stft/IStftEngine.h"
#include "vrex/stft/StftEngine.h"
#include "vrex/utils/resample/BlockReadAdapter.h"
#include "vrex/utils/resample/LazySource.h"
#include "vrex/utils/resample/MultiChanResampledSource.h"
#include "vrex/utils/resample/ResampledProcessingInfo.h"

namespace vrex::utils::resample {

// An STFT engine that runs at the stream rate divided by an integer decimation d, so that a
// long window covers a long stretch of time at a modest FFT size. The stream is converted
// down by a polyphase resampler, the inner engine works at the reduced rate, and its output
// is brought back to the stream rate by sample and hold (every reduced-rate sample repeated
// d times). The caller's source and processor are only known per process call, so both
// converters stay built and reach them through the fields set by that call.
class ResampledStftEngine final : public stft::IStftEngine {
 public:
  // resamplerType: factory quality of the down-conversion (rational entry).
  ResampledStftEngine(int decimation, double ratio, int resamplerType);
  ~ResampledStftEngine() override;
  ResampledStftEngine(const ResampledStftEngine&) = delete;
  ResampledStftEngine& operator=(const ResampledStftEngine&) = delete;

  // 2048 frames at the stream rate, whatever the inner hop.
  int32_t getFixedChunkLength() override;
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  void stopProcessing() override {}
  // The inner engine's hop, in samples of the reduced rate (not multiplied by d).
  int getCurrentInputHopSize() override;
  // Output samples at the stream rate: the inner latency and the output side's delay scaled
  // by d, the input side's delay (input samples) by the stretch ratio.
  int getLatency() override;
  int process(ploven::common::IMultiChanAudioSource& source, base::IFourierProcessor& processor,
              const ploven::common::AudioBlock& out) override;
  // The Fourier settings must already be scaled to the reduced rate.
  void setSpecs(std::shared_ptr<spec::FourierSpec> spec) override;

  // The reduced-rate settings, made from the first info asked with and kept for good.
  const ResampledProcessingInfo& resampledInfo(const ploven::plugin::IProcessingInfo& info);

  // Frames by which reads of the source can run ahead of the level's share of the input, once
  // started: the down-conversion makes whole blocks of reduced-rate samples (d stream frames
  // each) and reads its input in blocks of the same length, and the up-conversion takes whole
  // inner frames, so the inner engine can be up to two frames' hops ahead of the output.
  int32_t getMaxReadAhead() const;

  int getDecimation() const { return m_decimation; }
  int getResamplerType() const { return m_resamplerType; }
  double getRatio() const { return m_ratio; }
  stft::StftEngine& inner() { return *m_inner; }
  // Null before startProcessing.
  MultiChanResampledSource* inputResampler() const { return m_inputResampler.get(); }
  MultiChanResampledSource* outputResampler() const { return m_outputResampler.get(); }
  // The source the down-conversion reads; it forwards to the current process call's source.
  ploven::common::IMultiChanAudioSource* lazySource() const { return m_lazySource.get(); }
  // The inner engine as a source at the reduced rate.
  ploven::common::IMultiChanAudioSource* processedSource() const { return m_processedSource.get(); }

 private:
  class ProcessedSource final : public ploven::common::IMultiChanAudioSource {
   public:
    ProcessedSource(ResampledStftEngine& engine, int hopSize) : m_engine(&engine), m_hopSize(hopSize) {}
    void close() override;
    // The input side's format at the reduced rate.
    ploven::common::AudioStreamFormat getAudioFormat() override;
    // One inner hop per call.
    int32_t readSamples(const ploven::common::AudioBlock& out) override;

   private:
    ResampledStftEngine* m_engine;
    int m_hopSize;
  };

  void requireStarted() const;

  std::unique_ptr<stft::StftEngine> m_inner;
  std::optional<ResampledProcessingInfo> m_cachedInfo;
  // Declared in the order of their dependencies, so that each is destroyed before what it reads.
  std::unique_ptr<LazySource> m_lazySource;
  std::unique_ptr<MultiChanResampledSource> m_inputResampler;
  std::unique_ptr<ProcessedSource> m_processedSource;
  std::unique_ptr<MultiChanResampledSource> m_outputResampler;
  BlockReadAdapter m_hopReader;
  ploven::common::IMultiChanAudioSource* m_currentSource = nullptr;
  base::IFourierProcessor* m_currentProcessor = nullptr;
  double m_ratio;
  int m_decimation;
  int m_resamplerType;
  int m_channels = 0;
};

}  // namespace vrex::utils::resample
