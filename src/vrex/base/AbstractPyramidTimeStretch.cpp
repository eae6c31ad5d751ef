/*
 * Builds a band pyramid at start and hands the chunk calls to it. Starting asks the subclass for
 * the top spec, picks the plain or the resampling pyramid, and replaces one left from an earlier
 * start. The length, latency, begin and process calls go through requirePyramid, so before
 * startProcessing they throw NullReference instead of using a null pointer.
 */
#include "vrex/base/AbstractPyramidTimeStretch.h"

#include "ploven/common/utils/Exceptions.h"
#include "vrex/utils/resample/ResampledPyramidEngine.h"

namespace vrex::base {

AbstractPyramidTimeStretch::~AbstractPyramidTimeStretch() = default;

pyramid::PyramidEngine& AbstractPyramidTimeStretch::requirePyramid() const {
  if (!m_pyramid) {
    throw ploven::common::utils::NullReference("pyramid time stretch not started");
  }
  return *m_pyramid;
}

void AbstractPyramidTimeStretch::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  std::shared_ptr<spec::FourierSpec> spec = getSpecs(info);
  if (m_resampleFactor == 1.0) {
    m_pyramid = std::make_unique<pyramid::PyramidEngine>(m_decimations, std::move(spec), m_ratio, m_splitterOverlap,
                                                         m_windowShrink, m_resamplerType);
  } else {
    m_pyramid = std::make_unique<utils::resample::ResampledPyramidEngine>(
        m_decimations, std::move(spec), m_ratio, m_splitterOverlap, m_windowShrink, m_resamplerType,
        m_resampleFactor);
  }
  m_pyramid->startProcessing(info);
}

void AbstractPyramidTimeStretch::beginProcessing(const ploven::plugin::IProcessingInfo& info) {
  requirePyramid().beginProcessing(info);
}

int32_t AbstractPyramidTimeStretch::getFixedChunkLength() { return requirePyramid().getFixedChunkLength(); }

int32_t AbstractPyramidTimeStretch::getMaxReadLength() { return requirePyramid().getMaxReadLength(); }

double AbstractPyramidTimeStretch::getLatency(ploven::common::IoDirection direction) {
  const double latency = requirePyramid().getOutputLatencyAsDouble();
  // An output latency of 3000 frames at ratio 1.5 is 2000 frames on the input side.
  return direction == ploven::common::IoDirection::INPUT ? latency / m_ratio : latency;
}

int32_t AbstractPyramidTimeStretch::process(ploven::common::IMultiChanAudioSource& source,
                                            const ploven::common::AudioBlock& output) {
  // Passing itself as the owner brings each level's spectra back to the subclass's per-level
  // process while this call runs.
  return requirePyramid().process(source, *this, output);
}

}  // namespace vrex::base
