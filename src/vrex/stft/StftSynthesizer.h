#pragma once

#include <memory>
#include <span>
#include <vector>

#include "marlith/dsp/fft/KestFFT.h"
#include "marlith/math/Cmplx.h"
#include "vrex/stft/StftSynthBuffer.h"
#include "vrex/stft/WindowsFactory.h"

namespace vrex::stft {

// Turns one channel's spectra back into a continuous signal, one hop per spectrum: inverse
// transform, synthesis window (optionally rescaled for the energy a shrunk window cuts off),
// overlap-add through a ring of hop blocks, and normalisation by an inverse overlap-add
// window computed once per hop phase. The hop must divide the FFT size and be smaller than it.
class StftSynthesizer final {
 public:
  // An absent olaWindow becomes the Hann window of N samples; an absent synthesisWindow the
  // olaWindow. Fails with "Cannot shrink more than overlap" when shrink >= N / hop (for at
  // least two hops per frame). Allocates nothing else until init().
  StftSynthesizer(int resolution, int hop, Window olaWindow, Window synthesisWindow, float shrink,
                  bool energyCorrection);
  StftSynthesizer(const StftSynthesizer&) = delete;
  StftSynthesizer& operator=(const StftSynthesizer&) = delete;
  StftSynthesizer(StftSynthesizer&&) noexcept = default;
  StftSynthesizer& operator=(StftSynthesizer&&) noexcept = default;

  // Builds the transform, the inverse window and the zeroed overlap ring; once, before the
  // first synthesize. Phases whose window products sum to 0.05 or less get gain 0 and log
  // one warning.
  void init();

  // One hop of output from a spectrum of N / 2 + 1 bins; `out` must be exactly one hop long.
  void synthesize(std::span<const marlith::math::Cmplx> spectrum, std::span<float> out);
  void applySynthesisWindow(std::span<float> frame) const;
  void renderResult(StftSynthBuffer& buffer, std::span<float> out) const;

  int getFftSize() const { return m_fftSize; }
  int getHopSize() const { return m_hopSize; }
  int getNumHops() const { return m_numHops; }
  float getEffectiveShrink() const { return m_effectiveShrink; }
  bool isEnergyCorrection() const { return m_energyCorrection; }
  const Window& getOlaWindow() const { return m_olaWindow; }
  const Window& getSynthesisWindow() const { return m_synthesisWindow; }
  // Normalisation gain per hop phase; empty before init().
  std::span<const float> getInverseWindow() const { return m_inverseWindow; }

 private:
  int m_fftSize;
  int m_hopSize;
  int m_numHops;
  Window m_olaWindow;
  Window m_synthesisWindow;
  float m_effectiveShrink;
  bool m_energyCorrection;
  std::vector<float> m_inverseWindow;
  std::unique_ptr<marlith::dsp::fft::KestFFT> m_fft;
  std::unique_ptr<StftSynthBuffer> m_buffer;
};

}  // namespace vrex::stft
