#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/utils/MultiChanAudioSourceFork.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "ploven/plugin/IProcessingInfo.h"
#include "ploven/plugin/opt/callback/IBeginProcessing.h"
#include "ploven/plugin/opt/callback/IStartStop.h"
#include "ploven/plugin/opt/spec/IFixedChunkLength.h"
#include "vrex/base/IFourierProcessor.h"
#include "vrex/base/IPyramidOwner.h"
#include "vrex/pyramid/LevelRunQueue.h"
#include "vrex/pyramid/PyramidLevelLatency.h"
#include "vrex/pyramid/PyramidSplitter.h"
#include "vrex/spec/FourierSpec.h"
#include "vrex/stft/IStftEngine.h"
#include "vrex/stft/StftEngine.h"
#include "vrex/utils/buffer/DelayBuffer.h"

namespace vrex::pyramid {

// One STFT time-stretch engine per resolution level over the same input, merged into one
// output. Level 0 has the longest FFT; a level with a decimation runs at a half or a quarter
// of the pyramid's rate behind resamplers, so that its long window stays cheap. Every
// analysis frame of a level goes to the owner with the level's index; the level outputs are
// delayed to the slowest level and merged band by band by the splitter.
//
// Lifecycle: construct, startProcessing, beginProcessing, then process once per chunk of
// getFixedChunkLength frames. Everything but the source fork (made by the first process) is
// allocated by startProcessing. Single-threaded.
class PyramidEngine : public ploven::plugin::opt::spec::IFixedChunkLength,
                      public ploven::plugin::opt::callback::IBeginProcessing,
                      public ploven::plugin::opt::callback::IStartStop,
                      public base::IFourierProcessor {
 public:
  // decimations: one factor per level (1, 2 or 4). spec: the top spec with the pyramid
  // resolutions, overlap, analysis window, split frequencies and latency provider.
  // splitterOverlap: hops per splitter frame. windowShrink: level window and synthesis
  // shrink. resamplerType: down-conversion quality of the decimated levels.
  PyramidEngine(std::vector<int> decimations, std::shared_ptr<spec::FourierSpec> spec, double ratio,
                int splitterOverlap, int windowShrink, int resamplerType);
  ~PyramidEngine() override;
  PyramidEngine(const PyramidEngine&) = delete;
  PyramidEngine& operator=(const PyramidEngine&) = delete;

  // The largest level chunk, frames.
  int32_t getFixedChunkLength() override;
  void beginProcessing(const ploven::plugin::IProcessingInfo& info) override;
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // Nothing to stop: a new stream needs a new pyramid.
  void stopProcessing() override {}
  // The largest level latency plus the splitter's, output samples.
  virtual double getOutputLatencyAsDouble();
  // One analysis frame of the running level, handed to the owner.
  void process(std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) override;
  // One chunk: out must be getFixedChunkLength frames per channel. The first call fixes the
  // source for good. Returns the frames the last (full-rate) level produced.
  virtual int process(ploven::common::IMultiChanAudioSource& source, base::IPyramidOwner& owner,
                      const ploven::common::AudioBlock& out);

  // Makes runs of the full-rate levels for the chunks to come, while `budget` work units last
  // (getWorkDone), up to the queues' capacity and only on input the source fork already holds:
  // the runs are those that later chunks would make, in their order and on the same frames,
  // so no value changes and the reads of the pyramid's source stay as they were. Lets a call
  // that makes one chunk take on part of the next, so that calls cost alike. Does nothing
  // before the first chunk or without queues. Returns the work done.
  int64_t runAhead(base::IPyramidOwner& owner, int64_t budget);
  // Work units done so far: each level run and each chunk's splitter pass at a rough relative
  // cost. They only steer which call makes a run, never what a run computes.
  int64_t getWorkDone() const { return m_workDone; }
  // The work units of one whole chunk.
  int64_t getChunkCost() const { return m_chunkCost; }

  // The input hop of the level's current frame, at the level's own rate.
  int getCurrentInputHopSize(int level);

  // The most frames one read of the source asks for; known once started.
  virtual int32_t getMaxReadLength();
  // Frames the source fork can come to hold; reserved when the fork is made.
  int32_t getForkFrames() const { return m_forkFrames; }

  spec::FourierSpec& getSpec() const { return *m_spec; }
  double getRatio() const { return m_ratio; }
  int getSplitterOverlap() const { return m_splitterOverlap; }
  int getWindowShrink() const { return m_windowShrink; }
  int getResamplerType() const { return m_resamplerType; }
  const std::vector<int>& getDecimations() const { return m_decimations; }
  double getSampleRate() const { return m_sampleRate; }
  int getLevels() const { return m_levels; }
  int getMaxChunkLevel() const { return m_maxChunkLevel; }
  stft::IStftEngine& levelEngine(int level) const;
  // The chunk each run of the level engine produces, frames.
  int getLevelChunk(int level) const;
  // Samples by which the level is delayed to line up with the slowest one.
  int getLevelDelay(int level) const;
  // Null before startProcessing.
  PyramidSplitter* splitter() const { return m_splitter.get(); }
  // Null before the first process call.
  marlith::utils::MultiChanAudioSourceFork* fork() const { return m_fork.get(); }

 protected:
  // Chunks of output that each full-rate level may make ahead; 0 (the default) makes none.
  // Takes effect at startProcessing.
  void setRunAheadChunks(int chunks) { m_runAheadChunks = chunks; }

 private:
  void requireStarted() const;
  // One run of the level into `block`: the engine's frames, zeros after the valid ones, and the
  // level's compensation delay. Returns the valid frames.
  int runLevel(int level, const ploven::common::AudioBlock& block);

  std::vector<int> m_decimations;
  std::shared_ptr<spec::FourierSpec> m_spec;
  double m_ratio;
  int m_splitterOverlap;
  int m_windowShrink;
  int m_resamplerType;

  int m_channels = 0;
  int m_levels = 0;
  int m_lastLevel = -1;
  double m_sampleRate = 0.0;
  std::vector<double> m_splitFreqs;
  std::vector<std::unique_ptr<PyramidLevelLatency>> m_levelLatencies;
  std::vector<std::unique_ptr<stft::IStftEngine>> m_levelEngines;
  std::vector<ploven::common::AudioBuffer> m_levelBuffers;
  int m_maxChunk = 0;
  int m_maxChunkLevel = 0;
  std::vector<ploven::common::AudioBuffer> m_alignedOutputs;
  std::vector<ploven::common::AudioBlock> m_alignedViews;
  // [level][channel]; empty for a level that already has the largest latency.
  std::vector<std::vector<utils::buffer::DelayBuffer>> m_levelDelays;
  std::vector<int> m_levelDelaySamples;
  std::unique_ptr<PyramidSplitter> m_splitter;
  std::unique_ptr<marlith::utils::MultiChanAudioSourceFork> m_fork;
  int32_t m_forkFrames = 0;
  base::IPyramidOwner* m_owner = nullptr;
  int m_currentLevel = 0;

  int m_runAheadChunks = 0;
  // Per level: the engine when it runs at full rate (it reads the fork directly, one hop a
  // run), else null; and its queue of runs made ahead (empty for the others).
  std::vector<stft::StftEngine*> m_fullRateEngines;
  std::vector<LevelRunQueue> m_runQueues;
  std::vector<int64_t> m_runCosts;
  int64_t m_splitterCost = 0;
  int64_t m_chunkCost = 0;
  int64_t m_workDone = 0;
};

}  // namespace vrex::pyramid
