#include "vrex/utils/resample/ResampledPyramidEngine.h"

#include <algorithm>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "vrex/utils/resample/ResampledProcessingInfo.h"

namespace vrex::utils::resample {

using ploven::common::AudioBlock;
using ploven::common::AudioStreamFormat;
using ploven::common::IMultiChanAudioSource;
using ploven::common::utils::InvalidState;

namespace {
// The outer conversions run on the whole band at full cost per sample, so they use at most the
// fast sinc; the longer kernels are kept for the decimated levels.
constexpr int kMaxOuterResamplerType = 3;
// A call at the stream rate takes 1 / resampleFactor pyramid chunks on average, so whole chunks
// fall unevenly on calls (one or two at 44.1 kHz). Queues of two chunks of the full-rate levels
// let the lighter calls make their share of the next chunk.
constexpr int kRunAheadChunks = 2;
}  // namespace

ResampledPyramidEngine::ResampledPyramidEngine(std::vector<int> decimations, std::shared_ptr<spec::FourierSpec> spec,
                                               double ratio, int splitterOverlap, int windowShrink, int resamplerType,
                                               double resampleFactor)
    : PyramidEngine(std::move(decimations), std::move(spec), ratio, splitterOverlap, windowShrink, resamplerType),
      m_resampleFactor(resampleFactor),
      m_stretchRatio(ratio),
      m_outerResamplerType(std::min(resamplerType, kMaxOuterResamplerType)) {
  setRunAheadChunks(kRunAheadChunks);
}

ResampledPyramidEngine::~ResampledPyramidEngine() = default;

void ResampledPyramidEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  const double sampleRate = info.getSampleRate();
  const int channels = info.getNumberOfChannels();
  // With 48000 Hz and a factor of 2 the base sees 24000 Hz. The factor is rounded to float here
  // and in beginProcessing alike, so both calls give the base the same rate; keep the two
  // expressions equal.
  PyramidEngine::startProcessing(
      ResampledProcessingInfo(info, sampleRate / static_cast<double>(static_cast<float>(m_resampleFactor))));
  const int chunk = getFixedChunkLength();
  // The down side must exist first: building the up side asks the processed source for its
  // format, which it takes from the down side.
  m_lazySource = std::make_unique<LazySource>(m_currentSource, sampleRate, channels);
  // Ratios are output rate over input rate, so the down side takes the inverse of the factor and
  // the up side the factor itself. Both deliver blocks of the engine's chunk length.
  m_inputResampler = std::make_unique<MultiChanResampledSource>(*m_lazySource, sampleRate, channels, chunk,
                                                                1.0 / m_resampleFactor, m_outerResamplerType);
  m_processedSource = std::make_unique<ProcessedSource>(*this, chunk);
  m_outputResampler = std::make_unique<MultiChanResampledSource>(
      *m_processedSource, sampleRate / m_resampleFactor, channels, chunk, m_resampleFactor, m_outerResamplerType);
}

void ResampledPyramidEngine::beginProcessing(const ploven::plugin::IProcessingInfo& info) {
  PyramidEngine::beginProcessing(
      ResampledProcessingInfo(info, info.getSampleRate() / static_cast<double>(static_cast<float>(m_resampleFactor))));
}

void ResampledPyramidEngine::requireStarted() const {
  // The output resampler is built last, so its presence means that the rest of the chain exists.
  if (!m_outputResampler) {
    throw InvalidState("resampled pyramid not started");
  }
}

int32_t ResampledPyramidEngine::getMaxReadLength() { return getFixedChunkLength(); }

double ResampledPyramidEngine::getOutputLatencyAsDouble() {
  requireStarted();
  const double pyramidLatency = PyramidEngine::getOutputLatencyAsDouble();
  const double inputLatency = m_inputResampler->getLatency();
  const double outputLatency = m_outputResampler->getLatency();
  // The sum is in full-rate output samples. The input delay is counted before stretching, so it
  // scales with the stretch ratio; the other two are counted at the inner rate and scale with the
  // factor. With factor 2, ratio 1.5 and delays of 40 (input), 1000 (pyramid) and 20 (output), it
  // is 40 + 60 + 2000 = 2100.
  return m_resampleFactor * outputLatency + ((inputLatency * m_stretchRatio) + (pyramidLatency * m_resampleFactor));
}

int ResampledPyramidEngine::process(IMultiChanAudioSource& source, base::IPyramidOwner& owner, const AudioBlock& out) {
  requireStarted();
  m_currentSource = &source;
  m_currentOwner = &owner;
  const int64_t before = getWorkDone();
  const int32_t n = m_outputResampler->readSamples(out);
  // Even the calls out: this call's share of the work is its frames' part of a chunk.
  const double share = static_cast<double>(out.frames()) / m_resampleFactor / static_cast<double>(getFixedChunkLength());
  const int64_t budget = ploven::common::utils::toLong(share * static_cast<double>(getChunkCost()));
  const int64_t spent = getWorkDone() - before;
  if (spent < budget) {
    runAhead(owner, budget - spent);
  }
  return n;
}

// Closes the caller's source directly, without passing through the input resampler, and unlike
// LazySource it refuses when no source has been set.
void ResampledPyramidEngine::ProcessedSource::close() {
  if (m_engine->m_currentSource == nullptr) {
    throw InvalidState("no source before the first process call");
  }
  m_engine->m_currentSource->close();
}

AudioStreamFormat ResampledPyramidEngine::ProcessedSource::getAudioFormat() {
  // The input resampler passes on its upstream's format, so this names the full rate although the
  // samples are delivered at the inner one. While the chain is being built it comes from
  // LazySource's stored settings on a first start.
  return m_engine->m_inputResampler->getAudioFormat();
}

int32_t ResampledPyramidEngine::ProcessedSource::readSamples(const AudioBlock& out) {
  ResampledPyramidEngine& engine = *m_engine;
  if (engine.m_currentOwner == nullptr) {
    throw InvalidState("no owner before the first process call");
  }
  // The base operation, not this class's own process, which reads the up side.
  return engine.m_chunkReader.read(out, m_chunkLength, [&engine](const AudioBlock& block) {
    // The down side serves as the engine's source here, so its input is already at the inner rate.
    return engine.PyramidEngine::process(*engine.m_inputResampler, *engine.m_currentOwner, block);
  });
}

}  // namespace vrex::utils::resample
