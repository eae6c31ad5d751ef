#pragma once

#include <memory>
#include <span>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "ploven/common/IMultiChanAudioSource.h"
#include "ploven/common/PlanarView.h"
#include "vrex/pyramid/ValleyFollower.h"
#include "vrex/stft/StftAnalyzer.h"
#include "vrex/stft/StftStretchAnalyzer.h"
#include "vrex/stft/StftSynthesizer.h"
#include "vrex/stft/WindowsFactory.h"
#include "vrex/utils/MultiAvgBuffer.h"
#include "vrex/utils/buffer/Bufferizer2.h"
#include "vrex/utils/buffer/DelayArrayBuffer.h"
#include "vrex/utils/buffer/DelayBuffer.h"

namespace vrex::pyramid {

// The last stage of the band pyramid. Re-analyses every level's (already latency-aligned)
// output with one short FFT and merges the levels bin range by bin range: level 0 below the
// first crossover, level l between crossovers l - 1 and l, the last level up to Nyquist. The
// crossovers follow valleys of the smoothed power spectrum of the pyramid's input, analysed
// at one frame per output hop; either that analysis (whole hops) or the level outputs
// (samples) are delayed so that an output frame's crossovers rest on the power of the same
// moment of the signal.
//
// Per pyramid chunk: analyze (input reader), then process (level outputs). Everything is
// allocated by the constructor and init; analyze and process allocate nothing themselves.
class PyramidSplitter final {
 public:
  // fftSize: splitter frame (512); maxChunk: the pyramid's chunk in frames; overlap: hops per
  // frame; maxLatency: the largest level latency in output samples; splitFreqs: crossover
  // frequencies in Hz, at least levels - 1 of them (unread with one level).
  PyramidSplitter(int fftSize, int channels, int levels, double ratio, int maxChunk, int overlap, double maxLatency,
                  double sampleRate, std::span<const double> splitFreqs);
  PyramidSplitter(const PyramidSplitter&) = delete;
  PyramidSplitter& operator=(const PyramidSplitter&) = delete;

  // Transforms and rings of the level analysers and synthesizers, channel by channel.
  void init();

  // Consumes one chunk's worth of input (one fractional hop per output hop) and stores the
  // smoothed, delayed power frame of every hop for the following process.
  void analyze(ploven::common::IMultiChanAudioSource& input);

  // levelOutputs[l]: channels x maxChunk frames of level l; out: channels x maxChunk frames.
  void process(std::span<const ploven::common::AudioBlock> levelOutputs, const ploven::common::AudioBlock& out);

  // Output samples the splitter adds: re-blocking, 512-point overlap-add and alignment delay.
  int getLatency() const;

  int getFftSize() const { return m_fftSize; }
  int getChannels() const { return m_channels; }
  int getLevels() const { return m_levels; }
  int getOverlap() const { return m_overlap; }
  int getHopSize() const { return m_hopSize; }
  int getNbBins() const { return m_nbBins; }
  int getHopsPerChunk() const { return m_hopsPerChunk; }
  // Whole hops by which the power analysis is delayed.
  int getPowerDelayHops() const { return m_powerDelayHops; }
  // Samples by which every level output is delayed.
  int getAlignDelaySamples() const { return m_alignDelaySamples; }
  const std::vector<ValleyFollower>& getFollowers() const { return m_followers; }
  // Smoothed, delayed power of hop i of the last analysed chunk.
  std::span<const float> getPowerFrame(int i) const;

 private:
  int m_fftSize;
  int m_channels;
  int m_levels;
  int m_overlap;
  int m_nbBins;
  int m_hopSize;
  int m_hopsPerChunk;
  int m_powerDelayHops = 0;
  int m_alignDelaySamples = 0;
  int m_latency = 0;

  std::vector<ValleyFollower> m_followers;
  stft::Window m_window;
  std::unique_ptr<stft::StftStretchAnalyzer> m_inputAnalyzer;
  utils::buffer::Bufferizer2::Stepper2 m_hopCounter;
  std::unique_ptr<utils::buffer::DelayArrayBuffer> m_powerDelay;
  // [level][channel]
  std::vector<std::vector<utils::buffer::DelayBuffer>> m_alignDelays;
  std::vector<float> m_power;
  std::vector<utils::MultiAvgBuffer> m_smoothers;
  std::vector<std::vector<float>> m_powerFrames;
  std::vector<utils::buffer::Bufferizer2> m_levelBufferizers;
  ploven::common::AudioBuffer m_hopBlock;
  // [level][channel]
  std::vector<std::vector<std::unique_ptr<stft::StftAnalyzer>>> m_levelAnalyzers;
  std::vector<std::vector<marlith::math::Cmplx>> m_merged;
  std::vector<stft::StftSynthesizer> m_synthesizers;
  std::unique_ptr<utils::buffer::Bufferizer2> m_outputBufferizer;
};

}  // namespace vrex::pyramid
