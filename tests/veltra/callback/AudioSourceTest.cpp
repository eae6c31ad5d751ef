/*
 * Checks how a source passes an effect's reads on to a host callback. A read that delivers fewer
 * frames than requested ends the input: later reads return 0 and the callback isn't asked again.
 * The scripted reader replays chosen counts and notes each request, so a test can compare both
 * sides of the source.
 */
#include "veltra/callback/AudioSource.h"

#include <gtest/gtest.h>

#include <vector>

#include "ploven/common/PlanarView.h"
#include "ploven/common/utils/Exceptions.h"
#include "veltra/callback/SilenceReader.h"

namespace veltra::callback {
namespace {

using ploven::common::AudioBuffer;

// A reader that returns a scripted count per call and otherwise the whole request.
class ScriptedReader final : public AudioCallback {
 public:
  explicit ScriptedReader(std::vector<int32_t> results) : m_results(std::move(results)) {}
  int32_t read(const ploven::common::AudioBlock& buffers, int32_t frames) override {
    wanted.push_back(frames);
    // Beyond the end of the script each read is full, so an empty script never ends the input.
    const int32_t result = calls < m_results.size() ? m_results[calls] : frames;
    ++calls;
    // The second bound keeps a scripted result larger than the block from writing past it, and a
    // negative result writes nothing.
    for (int32_t i = 0; i < result && i < buffers.frames(); ++i) {
      buffers[0][i] = 1.0f;
    }
    return result;
  }
  std::size_t calls = 0;
  std::vector<int32_t> wanted;

 private:
  std::vector<int32_t> m_results;
};

struct ReadCase {
  const char* what;
  int32_t frames;                    // block length of every read
  std::vector<int32_t> results;      // what the reader returns, call by call
  std::vector<int32_t> expected;     // what the source returns, read by read
  std::size_t expectedReaderCalls;   // the reader is never asked again once the input ended
  bool ended;
};

TEST(AudioSourceTest, ShortReadsEndTheInputForGood) {
  const std::vector<ReadCase> cases = {
      {"full reads never end", 256, {}, {256, 256, 256}, 3, false},
      {"100 of 256 delivers them, then nothing", 256, {100}, {100, 0, 0}, 1, true},
      {"0 on the first call", 256, {0}, {0, 0}, 1, true},
      {"negative counts as 0", 256, {-5}, {0, 0}, 1, true},
      {"a read of 0 frames returning 0 is full", 0, {0, 0}, {0, 0}, 2, false},
      {"a later short read", 64, {64, 63}, {64, 63, 0}, 2, true},
  };
  // In the case of 100 out of 256, the first read returns 100 and ends the input. The next two
  // return 0 while the reader's call count stays at 1.
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.what);
    AudioSource source(VeltraInputInfo{44100.0f, 1});
    ScriptedReader reader(c.results);
    source.setReader(&reader);
    AudioBuffer block(1, c.frames);
    for (int32_t expected : c.expected) {
      EXPECT_EQ(expected, source.readSamples(block.view()));
    }
    EXPECT_EQ(c.expectedReaderCalls, reader.calls);
    EXPECT_EQ(c.ended, source.endOfInput());
    // The source must ask for the whole block on each call.
    for (int32_t wanted : reader.wanted) {
      EXPECT_EQ(c.frames, wanted);
    }
  }
}

TEST(AudioSourceTest, EndOfInputBelongsToTheSourceNotTheReader) {
  AudioSource source(VeltraInputInfo{48000.0f, 2});
  ScriptedReader host({10});
  source.setReader(&host);
  AudioBuffer block(2, 32);
  EXPECT_EQ(10, source.readSamples(block.view()));
  SilenceReader silence;
  // A new reader doesn't reopen the input: the short read of 10 out of 32 has already ended it, so
  // the silence reader's counter stays at 0.
  source.setReader(&silence);
  EXPECT_EQ(0, source.readSamples(block.view()));
  EXPECT_EQ(0, silence.counter());
}

TEST(AudioSourceTest, ReportsTheHostRateWidenedAnd32Bits) {
  AudioSource source(VeltraInputInfo{44100.7f, 3});
  const ploven::common::AudioStreamFormat format = source.getAudioFormat();
  // 44100.7 has no exact float form, so the expected value is widened from the float too; the
  // double literal 44100.7 would differ.
  EXPECT_EQ(static_cast<double>(44100.7f), format.sampleRate);
  EXPECT_EQ(3, format.channels);
  EXPECT_EQ(32, format.bitsPerSample);
}

// With no reader set, a read throws instead of counting as the end of the input.
TEST(AudioSourceTest, ReadingWithoutAReaderFails) {
  AudioSource source(VeltraInputInfo{44100.0f, 1});
  AudioBuffer block(1, 4);
  EXPECT_THROW(source.readSamples(block.view()), ploven::common::utils::NullReference);
}

}  // namespace
}  // namespace veltra::callback
