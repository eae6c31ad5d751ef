/*
 * Splices the spectra of several level signals into one output, with cut bins that can move from
 * hop to hop. analyze() pulls input frames, smooths and delays their power and parks one frame per
 * hop in m_powerFrames. process() then reads those frames by the same hop index, moves the
 * crossovers, copies each level's bin range into one merged spectrum per channel and resynthesises
 * it. A process() call therefore relies on the analyze() call of the same chunk having run first.
 * The constructor computes the delays that bring both paths to the same moment.
 */
#include "vrex/pyramid/PyramidSplitter.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>

#include "marlith/audio/AudioMath.h"
#include "marlith/dsp/fft/Windows.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "vrex/pyramid/PeakPicker.h"

namespace vrex::pyramid {

using marlith::audio::AudioMath;
using marlith::math::Cmplx;
using ploven::common::AudioBlock;
using ploven::common::utils::divide;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;
using ploven::common::utils::roundToInt;
using ploven::common::utils::toInt;
using utils::buffer::Bufferizer2;
using utils::buffer::DelayArrayBuffer;
using utils::buffer::DelayBuffer;

namespace {

constexpr int kSmoothingStages = 3;
// Search window of a crossover, in Hz: about ±400 Hz around its nominal frequency.
constexpr double kSearchWidthHz = 800.0;

// A negative i would wrap to a huge size, so signs are checked before values that may be negative
// get here.
std::size_t index(int i) { return static_cast<std::size_t>(i); }

}  // namespace

PyramidSplitter::PyramidSplitter(int fftSize, int channels, int levels, double ratio, int maxChunk, int overlap,
                                 double maxLatency, double sampleRate, std::span<const double> splitFreqs)
    : m_fftSize(fftSize),
      m_channels(channels),
      m_levels(levels),
      m_overlap(overlap),
      m_nbBins(fftSize / 2 + 1),
      m_hopSize(0),
      m_hopsPerChunk(0),
      m_hopCounter(1, 1, false) {
  // Must precede the split frequency check, where levels - 1 is cast to an unsigned size.
  if (fftSize < 0 || channels < 0 || levels < 1) {
    throw InvalidArgument("splitter of " + std::to_string(fftSize) + " points, " + std::to_string(channels) +
                          " channels, " + std::to_string(levels) + " levels");
  }

  // Crossover k lies between level k and level k + 1.
  if (splitFreqs.size() < index(levels - 1)) {
    throw OutOfRange(std::to_string(splitFreqs.size()) + " split frequencies for " + std::to_string(levels) +
                     " levels");
  }
  // For 512 points at 48000 Hz this is 8.53, rounded to 9 bins; the follower halves it in
  // integers, giving 4 bins or 375 Hz to each side.
  const int width = roundToInt(static_cast<double>(fftSize) * kSearchWidthHz / sampleRate);
  m_followers.reserve(index(levels - 1));
  for (int k = 0; k < levels - 1; ++k) {
    // The clamp keeps the starting bin on the spectrum: a split frequency above Nyquist starts at
    // the last bin, fftSize / 2.
    const int centre = std::clamp(AudioMath::freq2bin(splitFreqs[index(k)], sampleRate, fftSize), 0, fftSize / 2);
    m_followers.emplace_back(m_nbBins, centre, width);
  }

  auto window = std::make_shared<std::vector<float>>(index(fftSize));
  marlith::dsp::fft::Windows::fillHannWindow(*window);
  m_window = window;

  const int hop = divide(fftSize, overlap);
  m_hopSize = hop;
  // At least one slot, even when a chunk is shorter than a hop.
  m_hopsPerChunk = std::max(1, divide(maxChunk, hop));

  // Input frames come at the output hop, so the input is read at hop / ratio samples.
  m_inputAnalyzer =
      std::make_unique<stft::StftStretchAnalyzer>(channels, fftSize, static_cast<double>(hop) / ratio, m_window);
  // Replaces the placeholder from the initialiser list now that the hop is known. It takes the
  // same chunk, hop and flag as the level bufferizers below, so that analyze() and process() count
  // the same hops per chunk and power frame i belongs to level hop i.
  m_hopCounter = Bufferizer2::Stepper2(maxChunk, hop, true);

  m_levelBufferizers.reserve(index(levels));
  for (int l = 0; l < levels; ++l) {
    m_levelBufferizers.emplace_back(channels, maxChunk, hop, true);
  }
  m_outputBufferizer = std::make_unique<Bufferizer2>(channels, hop, maxChunk, false);

  m_hopBlock.resize(channels, hop);
  m_levelAnalyzers.resize(index(levels));
  for (auto& row : m_levelAnalyzers) {
    row.resize(index(channels));
  }
  m_synthesizers.reserve(index(channels));
  for (int c = 0; c < channels; ++c) {
    for (int l = 0; l < levels; ++l) {
      m_levelAnalyzers[index(l)][index(c)] = std::make_unique<stft::StftAnalyzer>(fftSize, hop);
    }
    m_synthesizers.emplace_back(fftSize, hop, m_window, m_window, 1.0f, false);
  }

  m_merged = Cmplx::newArray(channels, m_nbBins);

  // 2.75 frame lengths counted in hops, truncated: an overlap of 8 gives 22, an overlap of 2 gives
  // 5.
  const int smoothLength = (overlap * 11) / 4;
  m_smoothers.reserve(index(m_nbBins));
  for (int k = 0; k < m_nbBins; ++k) {
    m_smoothers.emplace_back(kSmoothingStages, smoothLength);
  }

  // Alignment: T is the delay of the level path from the pyramid input to the level analysers,
  // A that of the power analysis up to the smoothed power frame; the later of the two is
  // delayed to meet the other, the power in whole hops, the levels in the remaining samples.
  const int chunk = maxChunk;
  // The level bufferizers are all built alike, so the first one's latency stands for every level.
  const int reblockLatency = m_levelBufferizers[0].getLatency();
  const int analyzerFft = AudioMath::getCeilingPowerOf2(fftSize);
  const int resolution = m_inputAnalyzer->getResolution();
  const float smoothFrames = m_smoothers[0].getLatency();
  const double smoothSamples = static_cast<double>(smoothFrames * static_cast<float>(hop));
  const double levelPath = static_cast<double>(chunk - hop) * (ratio - 1.0) +
                           (static_cast<double>(reblockLatency + analyzerFft / 2 - hop) + maxLatency);
  const double analysisPath = static_cast<double>(resolution / 2 - hop) * ratio +
                              (static_cast<double>(2 * fftSize) + smoothSamples) * ratio;
  // Positive when the levels arrive later than the power, negative when the power arrives later.
  const double gap = levelPath - analysisPath;
  // Widened so that a saturated ceiling cannot overflow when the hop is added.
  const int64_t hops = (static_cast<int64_t>(toInt(std::ceil(gap))) + hop - 1) / hop;
  // A negative gap gives zero hops, which leaves the whole correction to the sample delay.
  m_powerDelayHops = static_cast<int>(std::max<int64_t>(0, hops));
  // Never negative, since the hops were rounded up; the 0.5 rounds to the nearest sample. With a
  // hop of 64, a gap of 100 gives 2 hops and 28 samples, while a gap of -100 gives 0 hops and 100
  // samples.
  m_alignDelaySamples =
      toInt(static_cast<double>(hop) * static_cast<double>(m_powerDelayHops) - gap + 0.5);

  m_alignDelays.resize(index(levels));
  for (auto& row : m_alignDelays) {
    row.reserve(index(channels));
    for (int c = 0; c < channels; ++c) {
      row.emplace_back(m_alignDelaySamples);
    }
  }
  m_power.assign(index(m_nbBins), 0.0f);
  m_powerDelay = std::make_unique<DelayArrayBuffer>(m_powerDelayHops, m_nbBins);
  m_powerFrames.assign(index(m_hopsPerChunk), std::vector<float>(index(m_nbBins), 0.0f));

  // The output re-blocking adds nothing: a whole chunk of hops is synthesised before it is
  // retrieved in the same call.
  m_latency = reblockLatency + (AudioMath::getCeilingPowerOf2(fftSize) - hop) + m_alignDelaySamples;
}

// Delay lines, smoothers and follower valleys are left as they stand, so this is not a full reset.
void PyramidSplitter::init() {
  for (int c = 0; c < m_channels; ++c) {
    for (int l = 0; l < m_levels; ++l) {
      m_levelAnalyzers[index(l)][index(c)]->init();
    }
    m_synthesizers[index(c)].init();
  }
}

void PyramidSplitter::analyze(ploven::common::IMultiChanAudioSource& input) {
  m_hopCounter.submit();
  const int count = m_hopCounter.getNumOutputsAvailable();
  for (int i = 0; i < count; ++i) {
    // Checked before the hop is retrieved, so no input is read for a frame that has no slot.
    if (i >= m_hopsPerChunk) {
      throw OutOfRange("power frame " + std::to_string(i) + " of " + std::to_string(m_hopsPerChunk));
    }
    m_hopCounter.retrieve();
    PeakPicker::fillPowerMags(m_inputAnalyzer->analyze(input), m_power);
    for (std::size_t k = 0; k < m_power.size(); ++k) {
      // Each bin has its own smoother, so the averaging runs over time and not across frequency.
      m_power[k] = m_smoothers[k].push(m_power[k]);
    }
    m_powerDelay->delay(m_power);
    // A copy is needed because the next hop overwrites m_power, while process() reads the frames
    // only after the whole chunk is analysed.
    std::copy(m_power.begin(), m_power.end(), m_powerFrames[index(i)].begin());
  }
}

void PyramidSplitter::process(std::span<const AudioBlock> levelOutputs, const AudioBlock& out) {
  if (levelOutputs.size() < index(m_levels)) {
    throw OutOfRange(std::to_string(levelOutputs.size()) + " level outputs for " + std::to_string(m_levels) +
                     " levels");
  }
  // Every level is submitted before the hops are counted, so the count taken from level 0 holds
  // for all of them.
  for (int l = 0; l < m_levels; ++l) {
    m_levelBufferizers[index(l)].sumbit(levelOutputs[index(l)]);
  }
  const AudioBlock hopBlock = m_hopBlock.view();
  const int count = m_levelBufferizers[0].getNumOutputsAvailable();
  for (int i = 0; i < count; ++i) {
    if (i >= m_hopsPerChunk) {
      throw OutOfRange("power frame " + std::to_string(i) + " of " + std::to_string(m_hopsPerChunk));
    }
    const std::span<const float> powerFrame = m_powerFrames[index(i)];
    // Followers move once per hop, before any level reads a valley, so the end of one level's
    // range is exactly the start of the next.
    for (ValleyFollower& follower : m_followers) {
      follower.followValley(powerFrame);
    }
    for (int l = 0; l < m_levels; ++l) {
      m_levelBufferizers[index(l)].retrieve(hopBlock);
      const int from = l == 0 ? 0 : m_followers[index(l - 1)].getValley();
      const int to = l == m_levels - 1 ? m_nbBins : m_followers[index(l)].getValley();
      for (int c = 0; c < m_channels; ++c) {
        const std::span<float> samples = hopBlock[c];
        // Delay and analysis run even for a level whose range turns out empty; skipping them would
        // break the continuity of its history for later hops.
        m_alignDelays[index(l)][index(c)].pushArray(samples);
        const std::span<const Cmplx> spectrum = m_levelAnalyzers[index(l)][index(c)]->analyze(samples);
        // Neighbouring crossovers can pass each other. With three levels and valleys at 20 and 18,
        // level 0 writes bins 0 to 19, level 1 is skipped, and level 2 writes from 18 up,
        // replacing bins 18 and 19.
        if (to <= from) {
          continue;
        }
        std::vector<Cmplx>& merged = m_merged[index(c)];
        if (from < 0 || index(to) > spectrum.size() || index(to) > merged.size()) {
          throw OutOfRange("bins " + std::to_string(from) + " to " + std::to_string(to) + " of " +
                           std::to_string(std::min(spectrum.size(), merged.size())));
        }
        // The ranges together cover every bin from 0 to m_nbBins - 1, even with crossed valleys,
        // so m_merged needs no clearing between hops.
        std::copy(spectrum.begin() + from, spectrum.begin() + to, merged.begin() + from);
      }
    }
    for (int c = 0; c < m_channels; ++c) {
      // The scratch block can be reused for output here because all levels have already been
      // analysed from it.
      m_synthesizers[index(c)].synthesize(m_merged[index(c)], hopBlock[c]);
    }
    m_outputBufferizer->sumbit(hopBlock);
  }
  m_outputBufferizer->retrieve(out);
}

// The power delay is not part of this figure, as it shifts only the crossover decisions and not
// the audio.
int PyramidSplitter::getLatency() const { return m_latency; }

std::span<const float> PyramidSplitter::getPowerFrame(int i) const {
  if (i < 0 || i >= m_hopsPerChunk) {
    throw OutOfRange("power frame " + std::to_string(i) + " of " + std::to_string(m_hopsPerChunk));
  }
  // The span views internal storage, which a later analyze() overwrites.
  return m_powerFrames[index(i)];
}

}  // namespace vrex::pyramid
