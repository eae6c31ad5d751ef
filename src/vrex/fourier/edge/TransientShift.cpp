#include "vrex/fourier/edge/TransientShift.h"

#include <algorithm>

#include "ploven/common/utils/Exceptions.h"
#include "vrex/stft/WindowsFactory.h"

namespace vrex::fourier::edge {

namespace {
constexpr double kTwoPi = 6.283185307179586;
// Where the window is weaker than this (in power), dividing it out would raise the edges' noise
// above the transient.
constexpr double kWindowFloor = 0.05;
// The onset is where the envelope last rises through this share of its peak.
constexpr double kOnsetShare = 0.2;
}  // namespace

TransientShift::TransientShift(int fftSize, double ratio, int windowLength) : m_fftSize(fftSize), m_ratio(ratio) {
  if (fftSize < 4) {
    throw ploven::common::utils::InvalidArgument("transient shift needs frames of 4 samples or more");
  }
  if (windowLength <= 0 || windowLength > fftSize) {
    throw ploven::common::utils::InvalidArgument("transient shift needs a window within its frame");
  }
  const auto n = static_cast<std::size_t>(fftSize);
  m_fft = std::make_unique<marlith::dsp::fft::KestFFT>(fftSize / 2);
  m_bins.assign(n / 2 + 1, Cmplx());
  m_inPhase.assign(n, 0.0f);
  m_quadrature.assign(n, 0.0f);
  const bool shrunk = windowLength < fftSize;
  const stft::Window window =
      shrunk ? stft::WindowsFactory::getHannWindow(
                   fftSize, static_cast<float>(static_cast<double>(fftSize) / static_cast<double>(windowLength)), false)
             : stft::WindowsFactory::getHannWindow(fftSize);
  m_unwindow.resize(n);
  for (std::size_t j = 0; j < n; ++j) {
    const double w = static_cast<double>((*window)[j]);
    // Outside a window shrunk into the frame the frame holds no input, only the transient
    // bins' leakage.
    m_unwindow[j] = shrunk && w == 0.0 ? 0.0 : 1.0 / std::max(w * w, kWindowFloor);
  }
}

double TransientShift::onsetOffset(std::span<const Cmplx> normalized, const marlith::structs::BitSet& bins,
                                   int quietRun) {
  const int half = m_fftSize / 2;
  // Back from the normalised form (conjugated, even bins negated), without the DC and Nyquist
  // bins, which have no quadrature.
  std::fill(m_bins.begin(), m_bins.end(), Cmplx());
  for (int k = bins.nextSetBit(1); k >= 0 && k < half; k = bins.nextSetBit(k + 1)) {
    const Cmplx& y = normalized[static_cast<std::size_t>(k)];
    m_bins[static_cast<std::size_t>(k)] = (k & 1) == 0 ? Cmplx(-y.re, y.im) : Cmplx(y.re, -y.im);
  }
  m_fft->backC2R(m_bins, m_inPhase);
  // The same bins a quarter turn on give the quadrature signal; the two make the envelope.
  for (Cmplx& x : m_bins) {
    x = Cmplx(-x.im, x.re);
  }
  m_fft->backC2R(m_bins, m_quadrature);

  std::size_t peak = 0;
  double peakValue = 0.0;
  const auto n = static_cast<std::size_t>(m_fftSize);
  auto envelope = [this](std::size_t j) {
    const double a = static_cast<double>(m_inPhase[j]);
    const double b = static_cast<double>(m_quadrature[j]);
    return (a * a + b * b) * m_unwindow[j];
  };
  for (std::size_t j = 0; j < n; ++j) {
    const double e = envelope(j);
    if (e > peakValue) {
      peakValue = e;
      peak = j;
    }
  }
  if (!(peakValue > 0.0)) {
    return 0.0;
  }
  const double level = kOnsetShare * peakValue;
  std::size_t onset = peak;
  int quiet = 0;
  for (std::size_t j = peak; j > 0 && quiet < quietRun;) {
    --j;
    if (envelope(j) >= level) {
      onset = j;
      quiet = 0;
    } else {
      ++quiet;
    }
  }
  return static_cast<double>(onset) - static_cast<double>(half);
}

double TransientShift::shiftFor(double offset, double lag) const {
  const double n = static_cast<double>(m_fftSize);
  const double reach = 0.375 * n;
  const double target = std::clamp(m_ratio * (offset + lag), -reach, reach);
  return std::clamp(target - offset, -0.25 * n, 0.25 * n);
}

bool TransientShift::reachesStretchedTime(double offset, double lag) const {
  return shiftFor(offset, lag) == stretchedMove(offset, lag);
}

TransientShift::Cmplx TransientShift::phasor(int bin, double shift) const {
  if (shift == 0.0) {
    return Cmplx(1.0f, 0.0f);
  }
  // A delay of d samples turns bin k of the normalised (centre-referenced) spectrum by −2πkd/N.
  Cmplx p(1.0f, static_cast<float>(-(static_cast<double>(bin) * kTwoPi) * shift / static_cast<double>(m_fftSize)));
  p.toCartesianApprox();
  return p;
}

}  // namespace vrex::fourier::edge
