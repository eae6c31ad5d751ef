#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "marlith/dsp/resample/IAudioSource.h"
#include "marlith/dsp/resample/IResampler.h"
#include "marlith/math/Fraction.h"
#include "ploven/common/ISingleChanAudioSource.h"
#include "vrex/utils/IDemuxAudioSource.h"
#include "vrex/utils/resample/MultiChanProcessedSource.h"

namespace vrex::utils::resample {

// A multichannel source at another sample rate: the upstream is split into channels by a
// demultiplexer and every channel runs its own resampler, all of one kind and ratio. Reads
// are served in blocks of blockSize output frames. Built with the real-time flag on, it
// recycles the demultiplexer's block arrays, so reading allocates nothing.
//
// The upstream is borrowed and must outlive this source. Single-threaded.
class MultiChanResampledSource final : public MultiChanProcessedSource {
 public:
  // Any ratio (output rate / input rate); quality 0 to 6 of the factory's double entry.
  MultiChanResampledSource(ploven::common::IMultiChanAudioSource& source, double sampleRate, int32_t channels,
                           int32_t blockSize, double ratio, int32_t quality);
  // A rational ratio; quality 0 to 5 of the factory's rational entry.
  MultiChanResampledSource(ploven::common::IMultiChanAudioSource& source, int32_t channels, int32_t blockSize,
                           const marlith::math::Fraction& ratio, int32_t quality);
  ~MultiChanResampledSource() override;

  // Closes the demultiplexer and with it the upstream.
  void close() override;
  // The resamplers' delay, in samples of the upstream rate.
  double getLatency() const;

  const IDemuxAudioSource& getDemux() const { return *m_demux; }

 protected:
  // Every channel's resampler fills its block; the count is the last channel's.
  int32_t process(const ploven::common::AudioBlock& buffers) override;

 private:
  // Feeds one channel's resampler: a whole input block per fetch, read through the
  // demultiplexer, zero-padded after the end of the stream.
  class SourceImpl final : public marlith::dsp::resample::IAudioSource {
   public:
    SourceImpl(MultiChanResampledSource& owner, int32_t channel);
    int getSamples(std::span<float> buffer, int offset, int count) override;

   private:
    ploven::common::ISingleChanAudioSource* m_channelSource;
    MultiChanResampledSource* m_owner;
    int32_t m_channel;
  };

  MultiChanResampledSource(ploven::common::IMultiChanAudioSource& source, int32_t channels, int32_t blockSize);
  template <typename MakeResampler>
  void buildResamplers(MakeResampler make);

  // Declared in the order of their dependencies, so that each is destroyed before what it uses.
  std::unique_ptr<IDemuxAudioSource> m_demux;
  ploven::common::AudioBuffer m_inputBlocks;
  std::vector<std::unique_ptr<SourceImpl>> m_sourceImpls;
  std::vector<std::unique_ptr<marlith::dsp::resample::IResampler>> m_resamplers;
};

}  // namespace vrex::utils::resample
