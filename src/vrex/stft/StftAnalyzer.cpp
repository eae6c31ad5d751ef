/*
 * Turns a stream of equal hop blocks into spectra of overlapping frames. Each pushed block
 * overwrites the oldest slot of a block ring; analysis then copies the ring into one contiguous
 * frame, transforms it and windows the result in the frequency domain. The slot number returned by
 * the push links the two halves, and init() has to run before either.
 */
#include "vrex/stft/StftAnalyzer.h"

#include <algorithm>
#include <string>
#include <utility>

#include "marlith/audio/AudioMath.h"
#include "marlith/dsp/fft/Windows.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::stft {

using ploven::common::utils::divide;
using ploven::common::utils::remainder;

// The hop count is rounded up: size 2000 gives an FFT of 2048, and with hop 512 that is 2559 / 512
// = 4 blocks.
StftAnalyzer::StftAnalyzer(int size, int hop)
    : m_fftSize(marlith::audio::AudioMath::getCeilingPowerOf2(size)),
      m_hopSize(hop),
      m_numHops(divide(m_fftSize + hop - 1, hop)) {}

void StftAnalyzer::init() {
  m_fft = std::make_unique<marlith::dsp::fft::KestFFT>(m_fftSize / 2);
  m_spectrum.assign(static_cast<std::size_t>(m_fftSize / 2 + 1), marlith::math::Cmplx());
  m_frame.assign(static_cast<std::size_t>(m_fftSize), 0.0f);
  m_blocks = std::make_unique<StftBufferArr>(m_numHops, m_hopSize);
}

std::span<marlith::math::Cmplx> StftAnalyzer::analyze(std::span<const float> block) {
  checkBlock(block);
  return analyzePushedInput(pushInput(block));
}

int StftAnalyzer::pushInput(std::span<const float> block) {
  checkBlock(block);
  checkInit();
  const int slot = m_writeSlot;
  std::copy(block.begin(), block.end(), m_blocks->block(slot).begin());
  m_writeSlot = remainder(slot + 1, m_numHops);
  return slot;
}

std::span<marlith::math::Cmplx> StftAnalyzer::analyzePushedInput(int slot) {
  fetchInputBlock(slot);
  m_fft->forwR2C(m_frame, m_spectrum);
  marlith::dsp::fft::Windows::convolveHann(m_spectrum);
  return m_spectrum;
}

void StftAnalyzer::fetchInputBlock(int slot) {
  checkInit();
  // A rounded-up hop count can exceed the frame: FFT 1024 with hop 300 needs 4 blocks, 1200
  // samples.
  if (static_cast<long long>(m_numHops) * m_hopSize > static_cast<long long>(m_frame.size())) {
    throw ploven::common::utils::OutOfRange("hop blocks overrun the frame");
  }
  for (int j = 0; j < m_numHops; ++j) {
    // The slot after the newest is the oldest, so with 4 hops and slot 1 the copy order is 2, 3,
    // 0, 1.
    const std::span<const float> block = std::as_const(*m_blocks).block(remainder(slot + 1 + j, m_numHops));
    std::copy(block.begin(), block.end(), m_frame.begin() + static_cast<std::ptrdiff_t>(j) * m_hopSize);
  }
}

void StftAnalyzer::checkBlock(std::span<const float> block) const {
  if (block.size() != static_cast<std::size_t>(m_hopSize)) {
    throw ploven::common::utils::InvalidArgument("Invalid size " + std::to_string(block.size()) +
                                                 ". Must match hopSize * numHops " + std::to_string(m_hopSize));
  }
}

void StftAnalyzer::checkInit() const {
  if (!m_fft) {
    throw ploven::common::utils::InvalidState("analyser used before init");
  }
}

}  // namespace vrex::stft
