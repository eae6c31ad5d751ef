#include "vrex/stft/StftSynthesizer.h"

#include <cmath>
#include <string>

#include "marlith/audio/AudioMath.h"
#include "marlith/dsp/fft/Windows.h"
#include "ploven/common/utils/Debug.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::stft {

using ploven::common::utils::divide;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::OutOfRange;

StftSynthesizer::StftSynthesizer(int resolution, int hop, Window olaWindow, Window synthesisWindow, float shrink,
                                 bool energyCorrection)
    : m_fftSize(marlith::audio::AudioMath::getCeilingPowerOf2(resolution)),
      m_hopSize(hop),
      m_numHops(divide(hop + m_fftSize - 1, hop)),
      m_olaWindow(std::move(olaWindow)),
      m_synthesisWindow(std::move(synthesisWindow)),
      m_effectiveShrink(shrink * (static_cast<float>(m_fftSize) / static_cast<float>(resolution))),
      m_energyCorrection(energyCorrection) {
  if (!m_olaWindow) {
    m_olaWindow = WindowsFactory::getHannWindow(m_fftSize);
  }
  if (!m_synthesisWindow) {
    m_synthesisWindow = m_olaWindow;
  }
  // A window shrunk to fewer samples than one hop would leave gaps in the overlap-add.
  if (shrink >= static_cast<float>(m_numHops) && m_numHops >= 2) {
    throw InvalidArgument("Cannot shrink more than overlap");
  }
}

void StftSynthesizer::init() {
  const std::size_t fftSize = static_cast<std::size_t>(m_fftSize);
  if (m_olaWindow->size() < fftSize || m_synthesisWindow->size() < fftSize) {
    throw OutOfRange("windows of " + std::to_string(m_olaWindow->size()) + " and " +
                     std::to_string(m_synthesisWindow->size()) + " samples for frames of " + std::to_string(m_fftSize));
  }
  m_fft = std::make_unique<marlith::dsp::fft::KestFFT>(m_fftSize / 2);
  if (m_hopSize < 0) {
    throw InvalidArgument(std::to_string(m_hopSize));
  }
  m_inverseWindow.assign(static_cast<std::size_t>(m_hopSize), 0.0f);
  if (!marlith::dsp::fft::Windows::fillInverseWindow(*m_olaWindow, *m_synthesisWindow, m_inverseWindow, m_fftSize,
                                                     m_hopSize)) {
    // Those phases stay silent; once per init, however many phases failed.
    ploven::common::utils::Debug::warn(ploven::common::utils::Caller{"vrex::stft::StftSynthesizer", "init"},
                                       "Cannot create inverse window");
  }
  m_buffer = std::make_unique<StftSynthBuffer>(m_fftSize, m_hopSize);
}

void StftSynthesizer::synthesize(std::span<const marlith::math::Cmplx> spectrum, std::span<float> out) {
  if (out.size() != static_cast<std::size_t>(m_hopSize)) {
    throw InvalidArgument("Invalid size. Must match hopSize * numHops " + std::to_string(m_hopSize));
  }
  if (!m_buffer) {
    throw ploven::common::utils::InvalidState("synthesizer used before init");
  }
  m_fft->backC2R(spectrum, m_buffer->frame);
  applySynthesisWindow(m_buffer->frame);
  renderResult(*m_buffer, out);
}

void StftSynthesizer::applySynthesisWindow(std::span<float> frame) const {
  const std::vector<float>& window = *m_synthesisWindow;
  const std::size_t n = frame.size();
  if (window.size() < n) {
    throw OutOfRange("synthesis window shorter than the frame");
  }
  if (!m_energyCorrection || m_effectiveShrink == 1.0f) {
    for (std::size_t i = 0; i < n; ++i) {
      frame[i] = frame[i] * window[i];
    }
    return;
  }
  // The shrunk window keeps only the central n / shrink samples; give back the energy it cuts
  // off, but never more than sqrt(shrink).
  const float cap = static_cast<float>(std::sqrt(static_cast<double>(m_effectiveShrink)));
  const int centre = ploven::common::utils::toInt(
      static_cast<double>(static_cast<float>(n) / m_effectiveShrink + 0.5f));
  const int start = (static_cast<int>(n) - centre) / 2;
  const int end = start + centre;
  if (start < 0 || end > static_cast<int>(n)) {
    throw OutOfRange("centre of " + std::to_string(centre) + " samples outside a frame of " + std::to_string(n));
  }
  // One pass for both sums: each is still summed in increasing i, and the two chains of
  // additions overlap instead of running one after the other.
  float total = 0.0f;
  float central = 0.0f;
  const auto first = static_cast<std::size_t>(start);
  const auto last = static_cast<std::size_t>(end);
  for (std::size_t i = 0; i < first; ++i) {
    total += frame[i] * frame[i];
  }
  for (std::size_t i = first; i < last; ++i) {
    const float square = frame[i] * frame[i];
    total += square;
    central += square;
  }
  for (std::size_t i = last; i < n; ++i) {
    total += frame[i] * frame[i];
  }
  float factor = 1.0f;
  if (central > 0.0f) {
    const float q = static_cast<float>(std::sqrt(static_cast<double>(total / central)));
    factor = q > cap ? cap : q;
  }
  for (std::size_t i = 0; i < n; ++i) {
    frame[i] = (factor * window[i]) * frame[i];
  }
}

void StftSynthesizer::renderResult(StftSynthBuffer& buffer, std::span<float> out) const {
  const int hop = m_hopSize;
  const int ringLength = m_fftSize - hop;
  // A frame of one hop has no overlap to add, and a hop that does not divide the frame would
  // let ring blocks run past the ring's end.
  if (ringLength <= 0 || ringLength % hop != 0 || buffer.overlapRing.size() != static_cast<std::size_t>(ringLength) ||
      buffer.frame.size() != static_cast<std::size_t>(m_fftSize) || out.size() < static_cast<std::size_t>(hop) ||
      m_inverseWindow.size() != static_cast<std::size_t>(hop)) {
    throw OutOfRange("overlap ring of " + std::to_string(ringLength) + " samples for hops of " + std::to_string(hop));
  }
  float* const ring = buffer.overlapRing.data();
  const float* const frame = buffer.frame.data();
  const int pos = buffer.ringPos;
  for (int i = 0; i < hop; ++i) {
    out[static_cast<std::size_t>(i)] = (ring[pos + i] + frame[i]) * m_inverseWindow[static_cast<std::size_t>(i)];
  }
  const int next = (pos + hop) % ringLength;
  // The frame's inner blocks join the pending sums of the blocks after the one just output.
  const int innerBlocks = (ringLength - hop) / hop;
  for (int j = 0; j < innerBlocks; ++j) {
    float* const block = ring + (next + j * hop) % ringLength;
    const float* const source = frame + (j + 1) * hop;
    for (int d = 0; d < hop; ++d) {
      block[d] += source[d];
    }
  }
  // The frame's last block starts the sums of the slot just freed.
  float* const last = ring + (ringLength + next - hop) % ringLength;
  const float* const tail = frame + ringLength;
  for (int d = 0; d < hop; ++d) {
    last[d] = tail[d];
  }
  buffer.ringPos = next;
}

}  // namespace vrex::stft
