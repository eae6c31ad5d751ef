/*
 * Stretches audio at a reduced rate through a pull chain: a read of the up-converter asks the
 * processed source for inner hops, the inner engine computes each hop, and its own reads go
 * through the down-converter to the caller's source. The two rate conversions, 1/d and d, cancel
 * out, so the stretch ratio is applied by the inner engine alone. The chain is built in
 * startProcessing, and process only sets the current source and processor before pulling.
 */
#include "vrex/utils/resample/ResampledStftEngine.h"

#include "marlith/math/Fraction.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::utils::resample {

using ploven::common::AudioBlock;
using ploven::common::AudioStreamFormat;
using ploven::common::IMultiChanAudioSource;
using ploven::common::utils::InvalidState;

namespace {
// Frames per process call at the stream rate, and the down-converter's block.
constexpr int kChunkLength = 2048;
// The up-conversion repeats each reduced-rate sample d times. It reports no delay: its
// half-hold of (d - 1) / 2 samples is left out of the latency.
constexpr int kSampleAndHold = 0;
}  // namespace

ResampledStftEngine::ResampledStftEngine(int decimation, double ratio, int resamplerType)
    : m_inner(std::make_unique<stft::StftEngine>(ratio)),
      m_ratio(ratio),
      m_decimation(decimation),
      m_resamplerType(resamplerType) {}

ResampledStftEngine::~ResampledStftEngine() = default;

void ResampledStftEngine::setSpecs(std::shared_ptr<spec::FourierSpec> spec) { m_inner->setSpecs(std::move(spec)); }

const ResampledProcessingInfo& ResampledStftEngine::resampledInfo(const ploven::plugin::IProcessingInfo& info) {
  if (!m_cachedInfo) {
    // For example, 48000 Hz with a decimation of 4 gives 12000 Hz. The float step changes nothing
    // for decimations up to 2^24, which a float holds exactly.
    m_cachedInfo.emplace(info, info.getSampleRate() / static_cast<double>(static_cast<float>(m_decimation)));
  }
  return *m_cachedInfo;
}

void ResampledStftEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  m_inner->startProcessing(resampledInfo(info));
  m_channels = info.getNumberOfChannels();
  const double sampleRate = info.getSampleRate();
  // The down side must exist first: building the up side asks the processed source for its
  // format, which it takes from the down side.
  m_lazySource = std::make_unique<LazySource>(m_currentSource, sampleRate, m_channels);
  m_inputResampler = std::make_unique<MultiChanResampledSource>(
      *m_lazySource, m_channels, kChunkLength, marlith::math::Fraction(1, m_decimation), m_resamplerType);
  // The inner hop counts reduced-rate samples, so a hop of 512 at d = 4 becomes 2048 stream frames
  // after the up-conversion.
  const int hopSize = m_inner->getFixedChunkLength();
  m_processedSource = std::make_unique<ProcessedSource>(*this, hopSize);
  m_outputResampler = std::make_unique<MultiChanResampledSource>(
      *m_processedSource, m_channels, hopSize, marlith::math::Fraction(m_decimation, 1), kSampleAndHold);
}

void ResampledStftEngine::beginProcessing(const ploven::plugin::IProcessingInfo& info) {
  m_inner->beginProcessing(resampledInfo(info));
}

int32_t ResampledStftEngine::getFixedChunkLength() { return kChunkLength; }

int32_t ResampledStftEngine::getMaxReadAhead() const {
  requireStarted();
  // With d = 4 and an inner read length of 512 this is 5 * 2048 + 8 * 512 = 14336 frames.
  return (m_decimation + 1) * kChunkLength + 2 * m_decimation * m_inner->getMaxReadLength();
}

int ResampledStftEngine::getCurrentInputHopSize() { return m_inner->getCurrentInputHopSize(); }

void ResampledStftEngine::requireStarted() const {
  // The up-converter is built last in startProcessing, so once it exists the rest of the chain
  // does too.
  if (!m_outputResampler) {
    throw InvalidState("resampled STFT engine not started");
  }
}

int ResampledStftEngine::getLatency() {
  requireStarted();
  const auto innerLatency = static_cast<double>(m_inner->getLatency());
  const double inputLatency = m_inputResampler->getLatency();
  const double outputLatency = m_outputResampler->getLatency();
  const auto d = static_cast<double>(m_decimation);
  // With d = 4, an inner latency of 1000, an input delay of 30, a ratio of 1.5 and no output
  // delay, the sum is 4000 + 45 = 4045 before the half is added.
  return ploven::common::utils::toInt(d * outputLatency + ((innerLatency * d) + (inputLatency * m_ratio)) + 0.5);
}

int ResampledStftEngine::process(IMultiChanAudioSource& source, base::IFourierProcessor& processor,
                                 const AudioBlock& out) {
  requireStarted();
  // Both fields must be set before the read below, which reaches them from inside the chain. They
  // keep their values after the call returns.
  m_currentSource = &source;
  m_currentProcessor = &processor;
  return m_outputResampler->readSamples(out);
}

void ResampledStftEngine::ProcessedSource::close() { m_engine->m_inputResampler->close(); }

AudioStreamFormat ResampledStftEngine::ProcessedSource::getAudioFormat() {
  AudioStreamFormat format = m_engine->m_inputResampler->getAudioFormat();
  // Only the rate changes; the other format fields pass through.
  format.sampleRate = format.sampleRate / static_cast<double>(m_engine->m_decimation);
  return format;
}

int32_t ResampledStftEngine::ProcessedSource::readSamples(const AudioBlock& out) {
  ResampledStftEngine& engine = *m_engine;
  // Reached when the processed source is read directly after startProcessing, before process has
  // set a processor.
  if (engine.m_currentProcessor == nullptr) {
    throw InvalidState("no spectral processor before the first process call");
  }
  return engine.m_hopReader.read(out, m_hopSize, [&engine](const AudioBlock& block) {
    return engine.m_inner->process(*engine.m_inputResampler, *engine.m_currentProcessor, block);
  });
}

}  // namespace vrex::utils::resample
