#include "vrex/pyramid/PyramidEngine.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "marlith/audio/AudioMath.h"
#include "marlith/dsp/fft/Windows.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "vrex/stft/StftEngine.h"
#include "vrex/utils/resample/ResampledStftEngine.h"

namespace vrex::pyramid {

using ploven::common::AudioBlock;
using ploven::common::utils::divide;
using ploven::common::utils::InvalidState;
using ploven::common::utils::NullReference;
using ploven::common::utils::OutOfRange;

namespace {
// The splitter's frame: about 8 ms at 44.1 kHz, rounded up to a power of two (512).
constexpr double kSplitterFrame = 361.984;
}  // namespace

PyramidEngine::PyramidEngine(std::vector<int> decimations, std::shared_ptr<spec::FourierSpec> spec, double ratio,
                             int splitterOverlap, int windowShrink, int resamplerType)
    : m_decimations(std::move(decimations)),
      m_spec(std::move(spec)),
      m_ratio(ratio),
      m_splitterOverlap(splitterOverlap),
      m_windowShrink(windowShrink),
      m_resamplerType(resamplerType) {
  // The spec is dereferenced without further checks from here on, so a null one is refused at
  // construction.
  if (!m_spec) {
    throw NullReference("pyramid without a Fourier spec");
  }
}

PyramidEngine::~PyramidEngine() = default;

// A first startProcessing creates the splitter last, so its presence stands for the engines,
// buffers and delays made before it.
void PyramidEngine::requireStarted() const {
  if (!m_splitter) {
    throw InvalidState("pyramid not started");
  }
}

stft::IStftEngine& PyramidEngine::levelEngine(int level) const {
  if (level < 0 || static_cast<std::size_t>(level) >= m_levelEngines.size()) {
    throw OutOfRange("pyramid level " + std::to_string(level));
  }
  return *m_levelEngines[static_cast<std::size_t>(level)];
}

int PyramidEngine::getLevelChunk(int level) const {
  // Called only for its range check, which guards the unchecked index below.
  levelEngine(level);
  return m_levelBuffers[static_cast<std::size_t>(level)].frames();
}

int PyramidEngine::getLevelDelay(int level) const {
  levelEngine(level);
  return m_levelDelaySamples[static_cast<std::size_t>(level)];
}

void PyramidEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  m_channels = info.getNumberOfChannels();
  const std::vector<int> resolutions = m_spec->getPyramidResolutions();
  m_levels = static_cast<int>(resolutions.size());
  m_lastLevel = m_levels - 1;
  const int overlap = ploven::common::utils::toInt(static_cast<double>(m_spec->getOverlap() + 0.5f));
  m_sampleRate = info.getSampleRate();
  m_splitFreqs = m_spec->getSplitFreqs().value_or(std::vector<double>{});
  if (m_decimations.size() < resolutions.size()) {
    throw OutOfRange("fewer decimations than pyramid levels");
  }

  m_levelLatencies.clear();
  m_levelEngines.clear();
  // A full-rate level reads its hops as it analyses them, rounded to within half a frame.
  int32_t readAhead = 1;
  for (int l = 0; l < m_levels; ++l) {
    const int decimation = m_decimations[static_cast<std::size_t>(l)];
    std::unique_ptr<stft::IStftEngine> engine;
    if (decimation == 1) {
      engine = std::make_unique<stft::StftEngine>(m_ratio);
    } else {
      engine = std::make_unique<utils::resample::ResampledStftEngine>(decimation, m_ratio, m_resamplerType);
    }
    const int n = divide(resolutions[static_cast<std::size_t>(l)], decimation);

    // The level window is the top window sub-sampled to the level's length.
    const spec::FourierSpec::Window& top = m_spec->getAnalysisWindow();
    const int topLength = top ? static_cast<int>(top->size()) : 0;
    const int step = divide(topLength, n);
    auto window = std::make_shared<std::vector<float>>(static_cast<std::size_t>(std::max(n, 0)));
    for (int i = 0; i < n; ++i) {
      const long index = static_cast<long>(i) * step;
      if (index >= topLength) {
        throw OutOfRange("analysis window of " + std::to_string(topLength) + " samples");
      }
      (*window)[static_cast<std::size_t>(i)] = (*top)[static_cast<std::size_t>(index)];
    }
    if (m_windowShrink != 1) {
      marlith::dsp::fft::Windows::shrink(*window, static_cast<float>(m_windowShrink), true);
    }

    m_levelLatencies.push_back(std::make_unique<PyramidLevelLatency>(*this, l));
    auto levelSpec = std::make_shared<spec::FourierSpec>();
    levelSpec->setBaseResolution(static_cast<double>(n));
    levelSpec->setOverlap(static_cast<float>(overlap));
    levelSpec->setSynthesisShrink(static_cast<float>(m_windowShrink));
    levelSpec->setAnalysisWindow(std::move(window));
    levelSpec->setLatency(m_levelLatencies.back().get());
    engine->setSpecs(std::move(levelSpec));
    engine->startProcessing(info);
    if (decimation != 1) {
      readAhead = std::max(readAhead, static_cast<utils::resample::ResampledStftEngine&>(*engine).getMaxReadAhead());
    }
    m_levelEngines.push_back(std::move(engine));
  }

  m_maxChunk = 0;
  m_maxChunkLevel = 0;
  m_levelBuffers.clear();
  for (int l = 0; l < m_levels; ++l) {
    const int chunk = m_levelEngines[static_cast<std::size_t>(l)]->getFixedChunkLength();
    if (chunk > m_maxChunk) {
      m_maxChunk = chunk;
      m_maxChunkLevel = l;
    }
    m_levelBuffers.emplace_back(m_channels, chunk);
  }
  m_alignedOutputs.clear();
  for (int l = 0; l < m_levels; ++l) {
    m_alignedOutputs.emplace_back(m_channels, m_maxChunk);
  }
  m_alignedViews.clear();
  for (const auto& aligned : m_alignedOutputs) {
    m_alignedViews.push_back(aligned.view());
  }

  // Rough relative costs: a level frame as its FFT size (a run of c output frames at decimation
  // d holds c * overlap / d FFT points); a splitter hop as an eighth of its 512-point transforms
  // (one per level, the input analysis and the synthesis).
  m_fullRateEngines.assign(static_cast<std::size_t>(m_levels), nullptr);
  m_runQueues.clear();
  m_runCosts.clear();
  m_chunkCost = 0;
  for (int l = 0; l < m_levels; ++l) {
    const auto level = static_cast<std::size_t>(l);
    const int chunk = m_levelBuffers[level].frames();
    const int decimation = m_decimations[level];
    m_runCosts.push_back(static_cast<int64_t>(chunk) * overlap / decimation);
    m_chunkCost += m_runCosts.back() * divide(m_maxChunk, chunk);
    // Only a plain engine reading the fork directly can say what its next run reads.
    m_fullRateEngines[level] = decimation == 1 ? dynamic_cast<stft::StftEngine*>(m_levelEngines[level].get()) : nullptr;
    const bool fullRate = m_fullRateEngines[level] != nullptr;
    const int capacity = fullRate ? m_runAheadChunks * divide(m_maxChunk, chunk) : 0;
    m_runQueues.emplace_back(m_channels, chunk, capacity);
  }
  m_splitterCost = static_cast<int64_t>(m_maxChunk) * m_splitterOverlap * (m_levels + 2) / 8;
  m_chunkCost += m_splitterCost;

  int maxLatency = 0;
  std::vector<int> latencies;
  for (const auto& engine : m_levelEngines) {
    latencies.push_back(engine->getLatency());
    maxLatency = std::max(maxLatency, latencies.back());
  }
  m_levelDelays.assign(static_cast<std::size_t>(m_levels), {});
  m_levelDelaySamples.assign(static_cast<std::size_t>(m_levels), 0);
  for (int l = 0; l < m_levels; ++l) {
    const int latency = latencies[static_cast<std::size_t>(l)];
    if (latency < maxLatency) {
      m_levelDelaySamples[static_cast<std::size_t>(l)] = maxLatency - latency;
      for (int c = 0; c < m_channels; ++c) {
        m_levelDelays[static_cast<std::size_t>(l)].emplace_back(maxLatency - latency);
      }
    }
  }

  m_splitter = std::make_unique<PyramidSplitter>(marlith::audio::AudioMath::nearestPowerOf2(kSplitterFrame),
                                                 m_channels, m_levels, m_ratio, m_maxChunk, m_splitterOverlap,
                                                 static_cast<double>(maxLatency), m_sampleRate, m_splitFreqs);

  // Each reader of the fork (the splitter's analysis and every level) takes in chunk / ratio
  // frames per chunk, to within half a frame, besides what a level reads ahead. While one chunk
  // is made, no reader is thus further on than another by more than that chunk of input, the
  // largest read-ahead and a frame of rounding.
  const double perChunk = std::ceil(static_cast<double>(m_maxChunk) / m_ratio);
  const int64_t spread = static_cast<int64_t>(ploven::common::utils::toInt(perChunk)) + readAhead + 1;
  m_forkFrames = marlith::utils::MultiChanAudioSourceFork::framesForSpread(spread);
}

int32_t PyramidEngine::getMaxReadLength() {
  requireStarted();
  return m_forkFrames;
}

void PyramidEngine::beginProcessing(const ploven::plugin::IProcessingInfo& info) {
  requireStarted();
  m_splitter->init();
  for (const auto& engine : m_levelEngines) {
    engine->beginProcessing(info);
  }
}

// Before startProcessing there is no level 0 engine, so this fails with OutOfRange.
int32_t PyramidEngine::getFixedChunkLength() { return levelEngine(m_maxChunkLevel).getFixedChunkLength(); }

int PyramidEngine::getCurrentInputHopSize(int level) { return levelEngine(level).getCurrentInputHopSize(); }

double PyramidEngine::getOutputLatencyAsDouble() {
  requireStarted();
  // Level 0 is delayed up to the slowest level, so this is the largest level latency.
  return static_cast<double>(levelEngine(0).getLatency() + m_levelDelaySamples.front() + m_splitter->getLatency());
}

// Reached from inside a level engine's run. The frame carries no level index, so the one stored by
// the chunk overload is used.
void PyramidEngine::process(std::span<const marlith::math::Cmplx> mix,
                            const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) {
  if (m_owner == nullptr) {
    throw NullReference("pyramid frame without an owner");
  }
  m_owner->process(m_currentLevel, mix, spectra);
}

int PyramidEngine::process(ploven::common::IMultiChanAudioSource& source, base::IPyramidOwner& owner,
                           const AudioBlock& out) {
  requireStarted();
  if (!m_fork) {
    // Allowed on the first chunk: the fork's readers start together at the stream's start.
    std::vector<std::string> readerNames;
    for (int i = 0; i < m_levels; ++i) {
      readerNames.push_back("Band " + std::to_string(i));
    }
    readerNames.emplace_back("PyramidSplitter");
    m_fork = std::make_unique<marlith::utils::MultiChanAudioSourceFork>(source, m_levels + 1, m_channels,
                                                                        "PyramidEngine", std::move(readerNames));
    m_fork->reserve(m_forkFrames);
  }
  m_splitter->analyze(m_fork->getSource(0));
  m_workDone += m_splitterCost;

  int result = 0;
  for (int l = 0; l < m_levels; ++l) {
    const auto level = static_cast<std::size_t>(l);
    m_owner = &owner;
    m_currentLevel = l;
    const AudioBlock buffer = m_levelBuffers[level].view();
    const int chunk = buffer.frames();
    const int runs = divide(out.frames(), chunk);
    LevelRunQueue& queue = m_runQueues[level];
    int total = 0;
    for (int i = 0; i < runs; ++i) {
      AudioBlock made = buffer;
      if (queue.empty()) {
        total += runLevel(l, buffer);
        m_workDone += m_runCosts[level];
      } else {
        // Made ahead on the frames this run would read now: the reader's held frames shrink
        // as its position would have moved.
        const LevelRunQueue::Run run = queue.pop();
        m_fork->setHeld(l + 1, queue.queuedSteps());
        made = run.block;
        total += run.valid;
      }
      const long offset = static_cast<long>(i) * chunk;
      if (offset + chunk > m_maxChunk) {
        throw OutOfRange("chunk of " + std::to_string(out.frames()) + " frames, pyramid chunk " +
                         std::to_string(m_maxChunk));
      }
      const AudioBlock aligned = m_alignedViews[level];
      for (int c = 0; c < m_channels; ++c) {
        const auto from = made.channel(c);
        std::copy(from.begin(), from.end(), aligned.channel(c).begin() + offset);
      }
    }
    if (l == m_lastLevel) {
      result = total;
    }
  }
  m_splitter->process(m_alignedViews, out);
  return result;
}

int PyramidEngine::runLevel(int level, const AudioBlock& block) {
  const auto at = static_cast<std::size_t>(level);
  const int chunk = block.frames();
  const int k = m_levelEngines[at]->process(m_fork->getSource(level + 1), *this, block);
  if (k < chunk) {
    // End of input: the tail of this run is not valid output.
    for (int c = 0; c < m_channels; ++c) {
      const auto channel = block.channel(c);
      std::fill(channel.begin() + std::max(k, 0), channel.end(), 0.0f);
    }
  }
  std::vector<utils::buffer::DelayBuffer>& delays = m_levelDelays[at];
  for (std::size_t c = 0; c < delays.size(); ++c) {
    delays[c].pushArray(block.channel(static_cast<int>(c)));
  }
  return k;
}

int64_t PyramidEngine::runAhead(base::IPyramidOwner& owner, int64_t budget) {
  int64_t done = 0;
  if (!m_fork) {
    return done;
  }
  int pick = -1;
  while (done < budget) {
    // The level whose queue reaches the fewest whole chunks into the coming output, lowest level
    // first; a level keeps its turn up to its next whole chunk, so that its runs stay together
    // as in a chunk of their own and its state stays in cache.
    const auto canRun = [this](int l) {
      const auto level = static_cast<std::size_t>(l);
      const stft::StftEngine* engine = m_fullRateEngines[level];
      return engine != nullptr && !m_runQueues[level].full() &&
             engine->getNextReadLength() <= m_fork->getBuffered(l + 1);
    };
    const auto chunksAhead = [this](int l) {
      const auto level = static_cast<std::size_t>(l);
      return static_cast<int64_t>(m_runQueues[level].size()) * m_levelBuffers[level].frames() / m_maxChunk;
    };
    const bool keepTurn = pick >= 0 && canRun(pick) &&
                          static_cast<int64_t>(m_runQueues[static_cast<std::size_t>(pick)].size()) *
                                  m_levelBuffers[static_cast<std::size_t>(pick)].frames() % m_maxChunk != 0;
    if (!keepTurn) {
      pick = -1;
      for (int l = 0; l < m_levels; ++l) {
        if (canRun(l) && (pick < 0 || chunksAhead(l) < chunksAhead(pick))) {
          pick = l;
        }
      }
    }
    if (pick < 0) {
      break;
    }
    const auto level = static_cast<std::size_t>(pick);
    LevelRunQueue& queue = m_runQueues[level];
    const int32_t step = m_fullRateEngines[level]->getNextReadLength();
    m_owner = &owner;
    m_currentLevel = pick;
    const int k = runLevel(pick, queue.nextBlock());
    queue.push(k, step);
    m_fork->setHeld(pick + 1, queue.queuedSteps());
    done += m_runCosts[level];
  }
  m_workDone += done;
  return done;
}

}  // namespace vrex::pyramid
