/*
 * Wraps an engine so that the number of frames it delivers matches the input length times the
 * ratio. The engine reads through a padded source that counts real frames and raises the end flag;
 * process then uses that count and flag to trim what the engine returned. The counters run over
 * the whole life of the wrapper and are not reset by startProcessing or beginProcessing.
 */
#include "vrex/base/SampleAccurateEngineWrapper.h"

#include <algorithm>

#include "ploven/common/utils/Debug.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::base {

using ploven::common::utils::NullReference;

SampleAccurateEngineWrapper::SampleAccurateEngineWrapper(std::unique_ptr<IVeltraEngine> engine, double ratio)
    : m_engine(std::move(engine)), m_ratio(ratio) {
  if (!m_engine) {
    throw NullReference("no engine to wrap");
  }
}

int32_t SampleAccurateEngineWrapper::getFixedChunkLength() { return m_engine->getFixedChunkLength(); }

void SampleAccurateEngineWrapper::beginProcessing(const ploven::plugin::IProcessingInfo& info) {
  m_engine->beginProcessing(info);
}

void SampleAccurateEngineWrapper::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  m_engine->startProcessing(info);
}

int32_t SampleAccurateEngineWrapper::getMaxReadLength() { return m_engine->getMaxReadLength(); }

double SampleAccurateEngineWrapper::getLatency(ploven::common::IoDirection direction) {
  return m_engine->getLatency(direction);
}

void SampleAccurateEngineWrapper::stopProcessing() { m_engine->stopProcessing(); }

int64_t SampleAccurateEngineWrapper::getRequiredSamplesBefore(const ploven::plugin::IProcessingInfo& info) {
  return m_engine->getRequiredSamplesBefore(info);
}

int64_t SampleAccurateEngineWrapper::getRequiredSamplesAfter(const ploven::plugin::IProcessingInfo& info) {
  return m_engine->getRequiredSamplesAfter(info);
}

int32_t SampleAccurateEngineWrapper::process(ploven::common::IMultiChanAudioSource& source,
                                             const ploven::common::AudioBlock& output) {
  // The padded source keeps a reference to this first source, which must therefore outlive every
  // later process call.
  if (!m_paddedSource) {
    m_paddedSource = std::make_unique<ZeroPaddedAudioSource>(*this, source);
  }
  int32_t n = m_engine->process(*m_paddedSource, output);
  // The flag is raised by readSamples inside the engine call just above, so the block in which the
  // input ends is already trimmed.
  if (m_inputEnded) {
    // Adding 0.5 before the conversion rounds to the nearest frame: 1001 input frames at ratio 1.5
    // give 1501.5, hence a total of 1502.
    const int64_t total =
        ploven::common::utils::toLong(static_cast<double>(m_inputFrames) * m_ratio + 0.5);
    // Narrowed to 32 bits before the minimum; with chunk-sized calls the difference is small.
    const auto remaining = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(total - m_outputFrames)));
    // With a total of 1502 and 1400 frames already out, a block of 256 is cut to 102, and the next
    // call returns 0.
    n = std::min(n, remaining);
    if (remaining < 0) {
      ploven::common::utils::Debug::error({"vrex::base::SampleAccurateEngineWrapper", "process"},
                                          "Too much samples written");
    }
  }
  m_outputFrames += n;
  return n;
}

int32_t SampleAccurateEngineWrapper::ZeroPaddedAudioSource::readSamples(const ploven::common::AudioBlock& buffers) {
  const int32_t length = buffers.frames();
  const int32_t r = m_source.readSamples(buffers);
  m_wrapper.m_inputFrames += r;
  // A read shorter than asked counts as the end of the input, and the flag is never lowered again.
  if (r < length) {
    m_wrapper.m_inputEnded = true;
    if (r < 0) {
      throw ploven::common::utils::OutOfRange("negative frame count from the source");
    }
    for (int c = 0; c < buffers.channels(); ++c) {
      const auto channel = buffers.channel(c);
      std::fill(channel.begin() + r, channel.end(), 0.0f);
    }
  }
  return length;
}

}  // namespace vrex::base
