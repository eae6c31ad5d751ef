/*
 * Checks that resampling several channels through one pull source gives what a separate resampler
 * per channel would give. A read pulls from the resamplers, which get their channels through a
 * demultiplexer over the multichannel upstream. The real-time flag decides which demultiplexer is
 * built, so it has to be set before construction. The reference path, directOutput over ArrayFeed,
 * uses the same resampler factory but no demultiplexer, so a difference points to the code around
 * the resamplers. Further tests cover the end of the stream, latency, errors and allocation.
 */
#include "vrex/utils/resample/MultiChanResampledSource.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "marlith/dsp/resample/ResamplerFactory.h"
#include "marlith/utils/GlobalSettings.h"
#include "ploven/common/utils/Exceptions.h"
#include "support/AllocationCounter.h"
#include "vrex/utils/PooledDemuxAudioSource.h"
#include "vrex/utils/ScriptedSource.h"

namespace vrex::utils::resample {
namespace {

using marlith::dsp::resample::IAudioSource;
using marlith::dsp::resample::IResampler;
using marlith::dsp::resample::ResamplerFactory;
using marlith::math::Fraction;
using ploven::common::AudioBlock;
using ploven::common::AudioBuffer;
using ploven::common::AudioStreamFormat;
using ploven::common::IMultiChanAudioSource;
using ploven::common::utils::InvalidArgument;
using testing::ScriptedSource;

// A finite multichannel signal held in memory: a different sine and noise mix per channel.
class SignalSource final : public IMultiChanAudioSource {
 public:
  // The sine's frequency grows with the channel number and the noise is drawn from one running
  // generator, so mixed-up channels cannot match. The fixed seed makes the signal repeatable.
  SignalSource(int channels, int length, unsigned seed) : m_samples(static_cast<std::size_t>(channels)) {
    std::mt19937 random(seed);
    std::uniform_real_distribution<float> noise(-0.3f, 0.3f);
    for (int c = 0; c < channels; ++c) {
      for (int k = 0; k < length; ++k) {
        m_samples[static_cast<std::size_t>(c)].push_back(
            static_cast<float>(std::sin(0.01 * (c + 1) * k)) * 0.6f + noise(random));
      }
    }
  }

  const std::vector<float>& channel(int c) const { return m_samples[static_cast<std::size_t>(c)]; }

  void close() override { ++closes; }
  AudioStreamFormat getAudioFormat() override {
    return {44100.0, static_cast<int32_t>(m_samples.size()), 16};
  }
  // Near the end this returns fewer frames than asked and leaves the rest of the block untouched;
  // after the end it returns 0. The signal needs at least one channel, since the first one
  // supplies the length.
  int32_t readSamples(const AudioBlock& block) override {
    const int length = static_cast<int>(m_samples.front().size());
    const int got = std::min(block.frames(), length - m_pos);
    for (int c = 0; c < block.channels(); ++c) {
      const auto& from = m_samples[static_cast<std::size_t>(c)];
      std::copy_n(from.begin() + m_pos, got, block[c].begin());
    }
    m_pos += got;
    return got;
  }

  int closes = 0;

 private:
  std::vector<std::vector<float>> m_samples;
  int m_pos = 0;
};

// One channel of input as a resampler's feed, written independently of the demultiplexer:
// blocks straight from the array, zeros after its end.
class ArrayFeed final : public IAudioSource {
 public:
  // Keeps a pointer, not a copy, so the samples must outlive the feed.
  explicit ArrayFeed(const std::vector<float>& samples) : m_samples(&samples) {}
  // Fills all of count but returns just the real samples. With 10 left and a count of 16 it copies
  // 10, writes 6 zeros and returns 10.
  int getSamples(std::span<float> buffer, int offset, int count) override {
    const int got = std::min(count, static_cast<int>(m_samples->size()) - m_pos);
    std::copy_n(m_samples->begin() + m_pos, got, buffer.begin() + offset);
    std::fill(buffer.begin() + offset + got, buffer.begin() + offset + count, 0.0f);
    m_pos += got;
    return got;
  }

 private:
  const std::vector<float>* m_samples;
  int m_pos = 0;
};

// When rational is true, fraction sets the conversion and ratio is not read; otherwise it is the
// other way round.
struct Case {
  std::string name;
  bool rational;
  Fraction fraction;
  double ratio;
  int quality;
  int channels;
  int blockSize;
  int length;
};

std::unique_ptr<MultiChanResampledSource> build(const Case& c, IMultiChanAudioSource& source) {
  if (c.rational) {
    return std::make_unique<MultiChanResampledSource>(source, c.channels, c.blockSize, c.fraction, c.quality);
  }
  // This constructor takes the sample rate as well, which the fraction form does without.
  return std::make_unique<MultiChanResampledSource>(source, 44100.0, c.channels, c.blockSize, c.ratio, c.quality);
}

// The valid output of one channel's resampler run directly over the channel, in calls of
// blockSize, until it has reported nothing a few times in a row.
std::vector<float> directOutput(const Case& c, const std::vector<float>& input) {
  // Declared before the resampler that pulls from it, so it is destroyed after it.
  ArrayFeed feed(input);
  std::unique_ptr<IResampler> resampler =
      c.rational ? ResamplerFactory::getResampler(feed, c.fraction, c.quality, c.blockSize)
                 : ResamplerFactory::getResampler(feed, c.quality, 44100.0, c.blockSize, c.ratio);
  std::vector<float> out;
  std::vector<float> block(static_cast<std::size_t>(c.blockSize));
  for (int empty = 0; empty < 3;) {
    const int n = resampler->resample(block);
    out.insert(out.end(), block.begin(), block.begin() + n);
    // Any output resets the count, so a single empty call between two productive ones does not cut
    // the result short.
    empty = n == 0 ? empty + 1 : 0;
  }
  return out;
}

const std::vector<Case>& cases() {
  // None of the lengths is a multiple of its block size, so each stream ends inside a block. The
  // table is built once, on the first call.
  static const std::vector<Case> all = {
      {"down by 2, polyphase 13", true, Fraction(1, 2), 0.0, 3, 2, 256, 5000},
      {"down by 4, polyphase 40", true, Fraction(1, 4), 0.0, 4, 3, 512, 7001},
      {"up by 2, sample and hold", true, Fraction(2, 1), 0.0, 0, 2, 128, 3000},
      {"up by 4, sample and hold", true, Fraction(4, 1), 0.0, 0, 1, 100, 1234},
      {"3/2, linear", true, Fraction(3, 2), 0.0, 1, 2, 64, 999},
      {"0.8, fast sinc 13", false, Fraction(1, 1), 0.8, 3, 2, 300, 4000},
      {"1.25, fast sinc 13", false, Fraction(1, 1), 1.25, 3, 1, 240, 3333},
      {"stream shorter than a block", true, Fraction(1, 2), 0.0, 3, 2, 1024, 300},
  };
  return all;
}

// Reads of random lengths from the resampled source give, channel by channel, exactly what
// the resampler run directly over that channel gives, with and without the real-time flag.
TEST(MultiChanResampledSourceTest, OutputMatchesTheResamplersRunDirectly) {
  for (const bool realtime : {false, true}) {
    for (const Case& c : cases()) {
      SCOPED_TRACE(c.name + (realtime ? ", real-time" : ""));
      // Nothing here clears the flag, so it is set in a thread that ends with the case. A failed
      // ASSERT leaves just this lambda, and the loop goes on to the next case.
      std::thread([&] {
        if (realtime) {
          marlith::utils::GlobalSettings::realtimeFlag.set();
        }
        SignalSource input(c.channels, c.length, 5u);
        std::unique_ptr<MultiChanResampledSource> source = build(c, input);
        // Makes sure that the flag really selected the other demultiplexer; otherwise both passes
        // could run the same path unnoticed.
        EXPECT_EQ(dynamic_cast<const PooledDemuxAudioSource*>(&source->getDemux()) != nullptr, realtime);
        std::vector<std::vector<float>> received(static_cast<std::size_t>(c.channels));
        std::mt19937 random(11u);
        // Starting at -1 lets the loop begin. Requests are at least one frame long, so a result of
        // 0 means the end of the stream. They reach three blocks, for example 1 to 768 frames at a
        // block size of 256.
        for (int got = -1; got != 0;) {
          AudioBuffer dst(c.channels, static_cast<int>(random() % (3 * c.blockSize)) + 1);
          got = source->readSamples(dst.view());
          for (int ch = 0; ch < c.channels; ++ch) {
            received[static_cast<std::size_t>(ch)].insert(received[static_cast<std::size_t>(ch)].end(),
                                                          dst[ch].begin(), dst[ch].begin() + got);
          }
        }
        for (int ch = 0; ch < c.channels; ++ch) {
          // Reads the stored channel directly, so it does not matter that the source has already
          // consumed the input.
          const std::vector<float> expected = directOutput(c, input.channel(ch));
          // Two empty results would compare equal and prove nothing.
          ASSERT_FALSE(expected.empty());
          ASSERT_EQ(received[static_cast<std::size_t>(ch)], expected) << "channel " << ch;
        }
      }).join();
    }
  }
}

// Sample and hold at 2/1 over six frames yields each frame twice; at 1/1 the frames once. The
// read that reaches the end is short, every later one is 0.
TEST(MultiChanResampledSourceTest, EndOfStreamGivesOneShortReadThenZero) {
  struct EndCase {
    Fraction ratio;
    std::vector<int> counts;
    std::vector<float> frames;
  };
  // Six frames held twice make 12, read as 10 and then 2. At 1/1 all six fit into the first read,
  // which is therefore the short one.
  const std::vector<EndCase> endCases = {
      {Fraction(2, 1), {10, 2, 0, 0}, {0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5}},
      {Fraction(1, 1), {6, 0, 0, 0}, {0, 1, 2, 3, 4, 5}},
  };
  for (const EndCase& e : endCases) {
    SCOPED_TRACE(e.ratio.toString());
    ScriptedSource upstream(2, 6);
    // The block size of 4 is below the 10 frames asked for, so one read has to be put together
    // from several pieces.
    MultiChanResampledSource source(upstream, 2, 4, e.ratio, 0);
    std::vector<int> counts;
    std::vector<float> right;
    for (int i = 0; i < 4; ++i) {
      AudioBuffer dst(2, 10);
      counts.push_back(source.readSamples(dst.view()));
      // Collects the second channel, whose expected values come from sample(1, ...), so output
      // copied from the first would not match. Frames past the returned count are left out.
      right.insert(right.end(), dst[1].begin(), dst[1].begin() + counts.back());
    }
    EXPECT_EQ(counts, e.counts);
    std::vector<float> expected;
    for (const float f : e.frames) {
      expected.push_back(ScriptedSource::sample(1, static_cast<int>(f)));
    }
    EXPECT_EQ(right, expected);
  }
}

TEST(MultiChanResampledSourceTest, FormatLatencyAndClose) {
  ScriptedSource upstream(2, 1000, 44100.0, 16);
  MultiChanResampledSource half(upstream, 2, 256, Fraction(1, 2), 3);
  // The format is the upstream's: the input rate, not the output rate.
  EXPECT_EQ(half.getAudioFormat(), (AudioStreamFormat{44100.0, 2, 16}));
  // Quality 3 reports 13 for the fraction 1/4 and for the ratio 0.5 alike, so the figure does not
  // scale with the ratio. Quality 0 adds no delay.
  EXPECT_EQ(MultiChanResampledSource(upstream, 2, 256, Fraction(1, 4), 3).getLatency(), 13.0);
  EXPECT_EQ(MultiChanResampledSource(upstream, 2, 256, Fraction(1, 4), 0).getLatency(), 0.0);
  EXPECT_EQ(MultiChanResampledSource(upstream, 44100.0, 2, 256, 0.5, 3).getLatency(), 13.0);
  half.close();
  // Exactly one close arrives, although three temporary sources over the same upstream were
  // destroyed above: destruction does not close it.
  EXPECT_EQ(upstream.closes, 1);
  // Nothing was read on construction.
  EXPECT_TRUE(upstream.requests.empty());
}

TEST(MultiChanResampledSourceTest, FactoryAndReadErrorsSurface) {
  ScriptedSource upstream(1, 1000);
  const auto expectMessage = [](auto&& f, const char* message) {
    try {
      f();
      // FAIL returns from this lambda alone, so the checks that follow still run.
      FAIL() << "expected InvalidArgument " << message;
    } catch (const InvalidArgument& e) {
      EXPECT_STREQ(e.what(), message);
    }
  };
  // 7 and -1 lie on either side of the valid range, and each of the two constructors is tried with
  // one of them.
  expectMessage([&] { MultiChanResampledSource(upstream, 1, 64, Fraction(1, 2), 7); },
                "quality must be between 0 and 5");
  expectMessage([&] { MultiChanResampledSource(upstream, 44100.0, 1, 64, 0.5, -1); },
                "quality must be between 0 and 5");
  // 256 is the smallest numerator the limit excludes.
  expectMessage([&] { MultiChanResampledSource(upstream, 1, 64, Fraction(256, 1), 3); },
                "Numerator and denominator must be less than 256");
  MultiChanResampledSource source(upstream, 1, 64, Fraction(1, 2), 3);
  // The destination has room for all 65 frames, so the refusal comes from the block size of 64,
  // which also serves as the maximum read.
  AudioBuffer dst(1, 65);
  expectMessage([&] { source.readSamples(dst.view(), 0, 65); }, "Read amount 65 > maxReadSize 64");
}

// With the real-time flag on, reading in steady state allocates nothing: blocks, queues and
// windows exist from construction, and the demultiplexer recycles its arrays.
TEST(MultiChanResampledSourceTest, SteadyStateReadingAllocatesNothingInRealTime) {
  std::thread([] {
    marlith::utils::GlobalSettings::realtimeFlag.set();
    // Long enough not to end: 220 reads of 700 frames at 1.7 and then 1/4 need about 362000 input
    // frames, against more than a billion here.
    ScriptedSource upstream(2, 1 << 30);
    MultiChanResampledSource down(upstream, 2, 512, Fraction(1, 4), 4);
    // Reads from the first converter, so each request runs the fraction form and the ratio form
    // together.
    MultiChanResampledSource up(down, 44100.0, 2, 300, 1.7, 3);
    AudioBuffer dst(2, 700);
    // Warm-up reads come before the counter exists, so what they allocate is not held against the
    // steady state.
    for (int i = 0; i < 20; ++i) {
      ASSERT_EQ(up.readSamples(dst.view()), 700);
    }
    testing_support::AllocationCounter counter;
    for (int i = 0; i < 200; ++i) {
      // A full 700 frames each time shows that the zero count below comes from reads that did real
      // work.
      ASSERT_EQ(up.readSamples(dst.view()), 700);
    }
    EXPECT_EQ(counter.count(), 0u);
  }).join();
}

}  // namespace
}  // namespace vrex::utils::resample
