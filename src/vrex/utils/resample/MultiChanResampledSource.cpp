/*
 * Resamples by pulling: process asks each channel's resampler for a block, the resampler fetches
 * input through its SourceImpl, and that reads its channel from the shared demultiplexer, which
 * draws on the upstream. The private constructor sets up the demultiplexer and input blocks first;
 * the public ones then add feeds and resamplers, differing only in the factory call. The channels
 * are run one after another within a block, so the demultiplexer serves them in turn.
 */
#include "vrex/utils/resample/MultiChanResampledSource.h"

#include <algorithm>
#include <cstddef>

#include "marlith/dsp/resample/ResamplerFactory.h"
#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "vrex/utils/DemuxAudioSource.h"
#include "vrex/utils/PooledDemuxAudioSource.h"

namespace vrex::utils::resample {

using marlith::dsp::resample::IAudioSource;
using marlith::dsp::resample::ResamplerFactory;
using marlith::math::Fraction;
using ploven::common::AudioBlock;
using ploven::common::IMultiChanAudioSource;
using ploven::common::utils::OutOfRange;

MultiChanResampledSource::MultiChanResampledSource(IMultiChanAudioSource& source, int32_t channels,
                                                   int32_t blockSize)
    // One read never asks for more than one block, so each queue holds at most two.
    : MultiChanProcessedSource(source, channels, blockSize, blockSize), m_inputBlocks(channels, blockSize) {
  // The flag is read once, here; changing it later does not affect an existing source.
  if (marlith::utils::GlobalSettings::realtimeFlag.get()) {
    m_demux = std::make_unique<PooledDemuxAudioSource>(source);
  } else {
    m_demux = std::make_unique<DemuxAudioSource>(source);
  }
}

MultiChanResampledSource::MultiChanResampledSource(IMultiChanAudioSource& source, double sampleRate,
                                                   int32_t channels, int32_t blockSize, double ratio, int32_t quality)
    : MultiChanResampledSource(source, channels, blockSize) {
  buildResamplers([&](IAudioSource& feed) {
    return ResamplerFactory::getResampler(feed, quality, sampleRate, blockSize, ratio);
  });
}

MultiChanResampledSource::MultiChanResampledSource(IMultiChanAudioSource& source, int32_t channels,
                                                   int32_t blockSize, const Fraction& ratio, int32_t quality)
    : MultiChanResampledSource(source, channels, blockSize) {
  buildResamplers(
      [&](IAudioSource& feed) { return ResamplerFactory::getResampler(feed, ratio, quality, blockSize); });
}

MultiChanResampledSource::~MultiChanResampledSource() = default;

// Every channel source is taken from the demultiplexer here, before anything is read.
template <typename MakeResampler>
void MultiChanResampledSource::buildResamplers(MakeResampler make) {
  const int32_t channels = getChannels();
  m_sourceImpls.reserve(static_cast<std::size_t>(channels));
  m_resamplers.reserve(static_cast<std::size_t>(channels));
  for (int32_t c = 0; c < channels; ++c) {
    // The resampler is given a reference to its feed, so the feed is held by pointer and keeps its
    // address when the vector moves. Its constructor already asks the demultiplexer for the
    // channel, which must exist by now.
    m_sourceImpls.push_back(std::make_unique<SourceImpl>(*this, c));
    m_resamplers.push_back(make(*m_sourceImpls.back()));
  }
}

void MultiChanResampledSource::close() { m_demux->close(); }

double MultiChanResampledSource::getLatency() const {
  // Without channels there is no resampler to ask. Otherwise the first speaks for all, as they
  // share kind and ratio.
  if (m_resamplers.empty()) {
    throw OutOfRange();
  }
  return m_resamplers.front()->getLatency();
}

int32_t MultiChanResampledSource::process(const AudioBlock& buffers) {
  // Stays 0 when there are no channels, which the base treats as the end of the stream if its
  // block size is above 0.
  int32_t n = 0;
  for (std::size_t c = 0; c < m_resamplers.size(); ++c) {
    n = m_resamplers[c]->resample(buffers[static_cast<int>(c)]);
  }
  return n;
}

MultiChanResampledSource::SourceImpl::SourceImpl(MultiChanResampledSource& owner, int32_t channel)
    : m_channelSource(&owner.m_demux->getSourceForChannel(channel)), m_owner(&owner), m_channel(channel) {}

int MultiChanResampledSource::SourceImpl::getSamples(std::span<float> buffer, int offset, int count) {
  const std::span<float> block = m_owner->m_inputBlocks[m_channel];
  // Reads a whole input block whatever count says, into this channel's own row, so channels do not
  // overwrite each other.
  const int got = m_channelSource->readSamples(block);
  // The buffer must hold whichever is larger, the frames read or the frames asked for. With 480
  // read and a count of 256, all 480 are copied; with 100 read and a count of 480, 100 are copied
  // and 380 zeros follow.
  const int end = std::max(got, count);
  if (got < 0 || static_cast<std::size_t>(got) > block.size() || offset < 0 ||
      static_cast<std::size_t>(offset) + static_cast<std::size_t>(end) > buffer.size()) {
    throw OutOfRange();
  }
  std::copy_n(block.begin(), got, buffer.begin() + offset);
  if (count > got) {
    std::fill(buffer.begin() + offset + got, buffer.begin() + offset + count, 0.0f);
  }
  // The padding is not counted, so the resampler can tell real frames from added silence.
  return got;
}

}  // namespace vrex::utils::resample
