#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "vrex/pyramid/PyramidEngine.h"
#include "vrex/utils/resample/BlockReadAdapter.h"
#include "vrex/utils/resample/LazySource.h"
#include "vrex/utils/resample/MultiChanResampledSource.h"

namespace vrex::utils::resample {

// The band pyramid run at an internal rate, the stream rate divided by resampleFactor, so
// that the level-0 block covers the same time at every stream rate. The stream is converted
// to the internal rate, the pyramid runs there, and its output is converted back; both
// conversions use a fast sinc. The pyramid's chunk, counted at the internal rate, is used
// unchanged as the chunk at the stream rate.
class ResampledPyramidEngine final : public pyramid::PyramidEngine {
 public:
  // resamplerType still sets the decimated levels' quality; the outer conversions use at most 3.
  ResampledPyramidEngine(std::vector<int> decimations, std::shared_ptr<spec::FourierSpec> spec, double ratio,
                         int splitterOverlap, int windowShrink, int resamplerType, double resampleFactor);
  ~ResampledPyramidEngine() override;

  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // Output samples at the stream rate; not rounded.
  double getOutputLatencyAsDouble() override;
  // The down-conversion reads the source one block of the chunk length at a time.
  int32_t getMaxReadLength() override;
  int process(ploven::common::IMultiChanAudioSource& source, base::IPyramidOwner& owner,
              const ploven::common::AudioBlock& out) override;

  double getResampleFactor() const { return m_resampleFactor; }
  int getOuterResamplerType() const { return m_outerResamplerType; }
  // Null before startProcessing.
  MultiChanResampledSource* inputResampler() const { return m_inputResampler.get(); }
  MultiChanResampledSource* outputResampler() const { return m_outputResampler.get(); }
  ploven::common::IMultiChanAudioSource* lazySource() const { return m_lazySource.get(); }
  ploven::common::IMultiChanAudioSource* processedSource() const { return m_processedSource.get(); }

 private:
  class ProcessedSource final : public ploven::common::IMultiChanAudioSource {
   public:
    ProcessedSource(ResampledPyramidEngine& engine, int chunkLength) : m_engine(&engine), m_chunkLength(chunkLength) {}
    void close() override;
    // The input side's format unchanged.
    ploven::common::AudioStreamFormat getAudioFormat() override;
    // One pyramid chunk per call.
    int32_t readSamples(const ploven::common::AudioBlock& out) override;

   private:
    ResampledPyramidEngine* m_engine;
    int m_chunkLength;
  };

  void requireStarted() const;

  double m_resampleFactor;
  double m_stretchRatio;
  int m_outerResamplerType;
  // Declared in the order of their dependencies, so that each is destroyed before what it reads.
  std::unique_ptr<LazySource> m_lazySource;
  std::unique_ptr<MultiChanResampledSource> m_inputResampler;
  std::unique_ptr<ProcessedSource> m_processedSource;
  std::unique_ptr<MultiChanResampledSource> m_outputResampler;
  BlockReadAdapter m_chunkReader;
  ploven::common::IMultiChanAudioSource* m_currentSource = nullptr;
  base::IPyramidOwner* m_currentOwner = nullptr;
};

}  // namespace vrex::utils::resample
