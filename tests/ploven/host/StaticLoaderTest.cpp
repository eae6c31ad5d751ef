/*
 * Uses plugins as a host would: StaticLoader takes a plugin declaration and the effect interface
 * the host wants, and returns an object of that interface or null if no bridge fits. The host then
 * loads it, starts processing and pulls blocks from a source. The last test checks that threads
 * racing for the engine all get the same one.
 */
#include "ploven/host/StaticLoader.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "../engine/TestPlugins.h"
#include "ploven/engine/bridges/McPullFromMcPull.h"
#include "ploven/host/EngineResolver.h"
#include "ploven/host/effect/IPullEffect.h"
#include "ploven/host/effect/ISingleChanEffect.h"

namespace ploven::host {
namespace {

using common::reflect::interfaceOf;

// Serves a ramp: frame t holds t + 1 in every channel.
class Ramp final : public common::IMultiChanAudioSource {
 public:
  // The position carries over between calls, so a skipped or repeated frame would show up as a
  // wrong sample value.
  int32_t readSamples(const common::AudioBlock& block) override {
    for (int t = 0; t < block.frames(); ++t) {
      for (int c = 0; c < block.channels(); ++c) {
        block[c][static_cast<std::size_t>(t)] = static_cast<float>(m_position + t + 1);
      }
    }
    m_position += block.frames();
    return block.frames();
  }
  common::AudioStreamFormat getAudioFormat() override { return {44100.0, 2, 32}; }
  void close() override {}

 private:
  int64_t m_position = 0;
};

TEST(StaticLoaderTest, AHostDrivesAPluginThroughThePullShape) {
  std::unique_ptr<effect::IPullEffect> effect = StaticLoader::getPlugin<effect::IPullEffect>(testplugins::DelayLine::declaration());
  ASSERT_NE(effect, nullptr);
  testplugins::HostInfo info(48000.0f, 2);
  // The effect is loaded first, then started, and only then asked to process.
  effect->load(info);
  effect->startProcessing(info);
  EXPECT_EQ(effect->getPreferredChunkLength(), 512);
  common::AudioBuffer out(2, 512);
  Ramp ramp;
  EXPECT_EQ(effect->process(ramp, out.view()), 512);
  // Frame 511 of the ramp holds 511 + 1 = 512, so the second channel comes through without a
  // shift.
  EXPECT_EQ(out[1][511], 512.0f);
  EXPECT_EQ(effect->getName(), "Delay Line");
}

TEST(StaticLoaderTest, UntypedRequestsAndShapesWithoutABridge) {
  std::unique_ptr<effect::IEffect> effect =
      StaticLoader::getPlugin(interfaceOf<effect::IPullEffect>(), testplugins::StretchLike::declaration());
  ASSERT_NE(effect, nullptr);
  EXPECT_EQ(effect->getName(), "Time Stretch Test");
  // A shape that can't be bridged is reported as null, not by an exception.
  EXPECT_EQ(StaticLoader::getPlugin<effect::ISingleChanEffect>(testplugins::MonoPull::declaration()), nullptr);
}

TEST(StaticLoaderTest, ConcurrentFirstCallsShareOneEngine) {
  // One slot per thread, sized beforehand, so the threads write to separate elements and need no
  // lock. The slots are read only after every join.
  std::vector<ploven::engine::Engine*> seen(8, nullptr);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    threads.emplace_back([&seen, i] { seen[i] = &EngineResolver::getEngine(); });
  }
  for (auto& t : threads) {
    t.join();
  }
  for (ploven::engine::Engine* e : seen) {
    EXPECT_EQ(e, seen[0]);
  }
  EXPECT_GE(seen[0]->mtContext().getNbThreads(), 1);
}

}  // namespace
}  // namespace ploven::host
