#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/IoDirection.h"
#include "ploven/common/PlanarView.h"
#include "vrex/base/IPyramidOwner.h"
#include "vrex/base/IVeltraEngine.h"
#include "vrex/pyramid/PyramidEngine.h"
#include "vrex/spec/FourierSpec.h"

namespace vrex::base {

// Builds the band pyramid from the settings a subclass chooses and drives it as a pull
// effect, receiving every level's frames as the pyramid's owner. The pyramid runs at the
// stream rate when resampleFactor is exactly 1.0, otherwise at the stream rate divided by it.
class AbstractPyramidTimeStretch : public IVeltraEngine, public IPyramidOwner {
 public:
  explicit AbstractPyramidTimeStretch(double ratio) : m_ratio(ratio) {}
  ~AbstractPyramidTimeStretch() override;
  AbstractPyramidTimeStretch(const AbstractPyramidTimeStretch&) = delete;
  AbstractPyramidTimeStretch& operator=(const AbstractPyramidTimeStretch&) = delete;

  // The pyramid's chunk, frames.
  int32_t getFixedChunkLength() override;
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // Builds the pyramid from getSpecs and the settings fields, and starts it.
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // The pyramid's output latency in frames; divided by the ratio on the input side.
  double getLatency(ploven::common::IoDirection direction) override;
  // The pyramid's longest read of the source.
  int32_t getMaxReadLength() override;
  int32_t process(ploven::common::IMultiChanAudioSource& source, const ploven::common::AudioBlock& output) override;
  // The per-level frames of the pyramid (IPyramidOwner) keep their name beside the chunk's.
  using IPyramidOwner::process;

  void stopProcessing() override {}
  int64_t getRequiredSamplesBefore(const ploven::plugin::IProcessingInfo&) override { return 0; }
  int64_t getRequiredSamplesAfter(const ploven::plugin::IProcessingInfo&) override { return 0; }

  // The top spec of the pyramid.
  virtual std::shared_ptr<spec::FourierSpec> getSpecs(const ploven::plugin::IProcessingInfo& info) = 0;

  double getRatio() const { return m_ratio; }
  int getSplitterOverlap() const { return m_splitterOverlap; }
  int getWindowShrink() const { return m_windowShrink; }
  int getResamplerType() const { return m_resamplerType; }
  const std::vector<int>& getDecimations() const { return m_decimations; }
  double getResampleFactor() const { return m_resampleFactor; }
  // Null before startProcessing.
  pyramid::PyramidEngine* pyramid() const { return m_pyramid.get(); }

 protected:
  pyramid::PyramidEngine& requirePyramid() const;

  std::unique_ptr<pyramid::PyramidEngine> m_pyramid;
  double m_ratio;  // output length / input length
  int m_splitterOverlap = 0;
  int m_windowShrink = 1;
  int m_resamplerType = 0;
  std::vector<int> m_decimations;
  double m_resampleFactor = 1.0;
};

}  // namespace vrex::base
