#pragma once

#include <memory>
#include <span>
#include <vector>

#include "marlith/dsp/fft/KestFFT.h"
#include "marlith/math/Cmplx.h"
#include "vrex/stft/StftBufferArr.h"

namespace vrex::stft {

// A fixed-hop, single-channel sliding analyser fed one hop block at a time. The Hann window
// is applied after the transform, as a three-bin convolution of the spectrum. The hop must
// divide the FFT size.
class StftAnalyzer final {
 public:
  // FFT size = the smallest power of two >= size. Allocates nothing until init().
  StftAnalyzer(int size, int hop);
  StftAnalyzer(const StftAnalyzer&) = delete;
  StftAnalyzer& operator=(const StftAnalyzer&) = delete;

  // Builds the transform and the zeroed block ring; once, before the first analysis.
  void init();

  // pushInput then analyzePushedInput; the spectrum is rewritten by every analysis.
  std::span<marlith::math::Cmplx> analyze(std::span<const float> block);
  // Stores a block of exactly one hop; returns the ring slot it went into.
  int pushInput(std::span<const float> block);
  // The Hann-windowed spectrum of the frame whose newest block is in `slot`.
  std::span<marlith::math::Cmplx> analyzePushedInput(int slot);
  // Assembles the frame whose newest block is in `slot`, oldest block first.
  void fetchInputBlock(int slot);

  int getFftSize() const { return m_fftSize; }
  int getHopSize() const { return m_hopSize; }
  int getNumHops() const { return m_numHops; }
  std::span<const float> getFrame() const { return m_frame; }

 private:
  void checkBlock(std::span<const float> block) const;
  void checkInit() const;

  int m_fftSize;
  int m_hopSize;
  int m_numHops;
  int m_writeSlot = 0;
  std::unique_ptr<StftBufferArr> m_blocks;
  std::unique_ptr<marlith::dsp::fft::KestFFT> m_fft;
  std::vector<marlith::math::Cmplx> m_spectrum;
  std::vector<float> m_frame;
};

}  // namespace vrex::stft
