#include "vrex/fourier/ShellHeapCore.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

#include "marlith/math/ExactRemainder.h"
#include "marlith/math/LcgRandom.h"
#include "ploven/common/utils/Exceptions.h"

namespace vrex::fourier {

ShellHeapCore::ShellHeapCore(double ratio, int fftSize, int overlap)
    : m_ratio(ratio), m_fftSize(fftSize), m_overlap(overlap), m_binCount(fftSize / 2 + 1) {}

void ShellHeapCore::startProcessing() {
  const auto n = static_cast<std::size_t>(m_binCount);
  m_mix.assign(n, Cmplx());
  m_phase.assign(n, 0.0f);
  m_prevPhase.assign(n, 0.0f);
  m_prevOut.assign(n, Cmplx());
  m_outPhase.assign(n, 0.0);
  m_rotation.assign(n, Cmplx());
  for (Cmplx& r : m_rotation) {
    r.re = 1.0f;
    r.im = 0.0f;
  }

  // Random start phases for the inner bins. The first frame places every bin but bin 0 by
  // frequency steps and bin 0 reads neither array, so these values never reach the output.
  marlith::math::LcgRandom random(0);
  for (std::size_t k = 1; k + 1 < n; ++k) {
    const double x = random.nextDouble();
    m_prevPhase[k] = static_cast<float>(((x - 0.5) * kPi) * 2.0);
    const double p = static_cast<double>(m_prevPhase[k]);
    m_prevOut[k].re = static_cast<float>(std::sin(p));
    m_prevOut[k].im = static_cast<float>(std::cos(p));
  }

  m_prevPower.assign(n, 0.0f);
  m_curPower.assign(n, 0.0f);
  m_heap = utils::FloatIndexBinaryMaxHeap(m_curPower, m_binCount);
  m_done = marlith::structs::BitSet(m_binCount);
  m_sortScratch = marlith::math::ShellSort::Scratch(m_binCount);
  m_started = true;
}

void ShellHeapCore::checkFrame(std::span<const Cmplx> mix, const Spectra& channels) const {
  if (!m_started) {
    throw ploven::common::utils::NullReference("heap engine used before startProcessing");
  }
  const auto n = static_cast<std::size_t>(m_binCount);
  if (mix.size() < n) {
    throw ploven::common::utils::OutOfRange("mix spectrum shorter than the bin count");
  }
  for (int c = 0; c < channels.channels(); ++c) {
    if (channels[c].size() < n) {
      throw ploven::common::utils::OutOfRange("channel spectrum shorter than the bin count");
    }
  }
}

namespace {

// Conjugate, then negate the even bins: (−re, im) for even k, (re, −im) for odd k.
void normalizeBins(std::span<marlith::math::Cmplx> bins, int binCount) {
  marlith::math::Cmplx* const b = bins.data();
  for (int k = 0; k < binCount; k += 2) {
    b[k].re = -b[k].re;
  }
  for (int k = 1; k < binCount; k += 2) {
    b[k].im = -b[k].im;
  }
}

}  // namespace

void ShellHeapCore::normalize(std::span<const Cmplx> mix, const Spectra& channels) {
  std::copy_n(mix.begin(), m_binCount, m_mix.begin());
  normalizeBins(m_mix, m_binCount);
  normalizeChannels(channels);
}

void ShellHeapCore::normalizeChannels(const Spectra& channels) const {
  for (int c = 0; c < channels.channels(); ++c) {
    normalizeBins(channels[c], m_binCount);
  }
}

void ShellHeapCore::beginFrame(int inputHop) {
  m_inputHop = static_cast<double>(inputHop);
  m_outputHop = static_cast<double>(m_fftSize) / static_cast<double>(m_overlap);
  const Cmplx* const x = m_mix.data();
  for (int k = 0; k < m_binCount; ++k) {
    m_phase[static_cast<std::size_t>(k)] = x[k].phiApprox();
  }
  // Exchanging the vectors swaps their buffers; the heap must follow the new current array.
  m_prevPower.swap(m_curPower);
  m_heap.setKeys(m_curPower);
  for (int k = 0; k < m_binCount; ++k) {
    const float re = x[k].re;
    const float im = x[k].im;
    m_curPower[static_cast<std::size_t>(k)] = re * re + im * im;
  }
}

void ShellHeapCore::calculateOutputPhases(int m) {
  const auto i = static_cast<std::size_t>(m);
  float dphi = m_phase[i] - m_prevPhase[i];
  const double wide = static_cast<double>(dphi);
  if (wide > kPi) {
    dphi = static_cast<float>(wide - kTwoPi);
  } else if (wide < -kPi) {
    dphi = static_cast<float>(wide + kTwoPi);
  }
  const double omega = (static_cast<double>(m) * kTwoPi) / static_cast<double>(m_fftSize);
  double dev = static_cast<double>(dphi) - omega * m_inputHop;
  // Truncated remainder with the sign of dev.
  dev = marlith::math::ExactRemainder::fmod(dev, kTwoPi);
  if (dev > kPi) {
    dev = dev - kTwoPi;
  } else if (dev < -kPi) {
    dev = dev + kTwoPi;
  }
  const double freq = dev / m_inputHop + omega;
  m_outPhase[i] = static_cast<double>(m_prevOut[i].phiApprox()) + freq * m_outputHop;
}

void ShellHeapCore::frequencyStep(int m, int nb, double factor) {
  double d = static_cast<double>(m_phase[static_cast<std::size_t>(nb)]) -
             static_cast<double>(m_phase[static_cast<std::size_t>(m)]);
  if (d > kPi) {
    d = d - kTwoPi;
  } else if (d < -kPi) {
    d = d + kTwoPi;
  }
  m_outPhase[static_cast<std::size_t>(nb)] = d * factor + m_outPhase[static_cast<std::size_t>(m)];
}

void ShellHeapCore::setRotation(int b) {
  const auto i = static_cast<std::size_t>(b);
  Cmplx& r = m_rotation[i];
  r.re = 1.0f;
  r.im = static_cast<float>(m_outPhase[i] - static_cast<double>(m_phase[i]));
  r.toCartesianApprox();
}

void ShellHeapCore::applyPhasePropagation(const Spectra& channels) {
  const Cmplx* const rot = m_rotation.data();
  for (int c = 0; c < channels.channels(); ++c) {
    Cmplx* const bins = channels[c].data();
    for (int k = 0; k < m_binCount; ++k) {
      bins[k].mul(rot[k]);
    }
  }
  const Cmplx* const x = m_mix.data();
  Cmplx* const out = m_prevOut.data();
  for (int k = 0; k < m_binCount; ++k) {
    out[k].set(x[k]);
    out[k].mul(rot[k]);
  }
}

void ShellHeapCore::copyPhases() { std::copy(m_phase.begin(), m_phase.end(), m_prevPhase.begin()); }

}  // namespace vrex::fourier
