#include "vrex/stft/StftEngine.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::stft {

using ploven::common::utils::InvalidState;
using ploven::common::utils::OutOfRange;

StftEngine::StftEngine(double ratio) : m_ratio(ratio) {}

void StftEngine::setSpecs(std::shared_ptr<spec::FourierSpec> spec) { m_spec = std::move(spec); }

spec::FourierSpec& StftEngine::requireSpec() const {
  if (!m_spec) {
    throw InvalidState("STFT engine has no Fourier spec");
  }
  return *m_spec;
}

void StftEngine::requireStarted() const {
  if (!m_analyzer) {
    throw InvalidState("STFT engine not started");
  }
}

void StftEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  spec::FourierSpec& spec = requireSpec();
  m_channelCount = info.getNumberOfChannels();
  const int resolution = spec.getResolution();
  // Fixes the output hop in the Fourier spec from here on.
  const int outputHop = spec.getOutputHopSize();
  const double inputHop = static_cast<double>(outputHop) / m_ratio;
  m_analyzer = std::make_unique<StftStretchAnalyzer>(m_channelCount, resolution, inputHop, spec.getAnalysisWindow());
  m_synthesizers.clear();
  m_synthesizers.reserve(static_cast<std::size_t>(std::max(m_channelCount, 0)));
  for (int c = 0; c < m_channelCount; ++c) {
    if (!spec.getOlaWindow()) {
      spec.setOlaWindow(spec.getAnalysisWindow());
    }
    m_synthesizers.emplace_back(resolution, outputHop, spec.getOlaWindow(), spec.getSynthesisWindow(),
                                spec.getSynthesisShrink(), true);
  }
  m_mixSpectrum.assign(static_cast<std::size_t>(resolution / 2 + 1), marlith::math::Cmplx());
}

void StftEngine::beginProcessing(const ploven::plugin::IProcessingInfo&) {
  requireStarted();
  for (StftSynthesizer& synthesizer : m_synthesizers) {
    synthesizer.init();
  }
}

int32_t StftEngine::getFixedChunkLength() { return requireSpec().getOutputHopSize(); }

int32_t StftEngine::getMaxReadLength() const {
  requireStarted();
  return ploven::common::utils::toInt(std::ceil(m_analyzer->getInputHop()) + 1.0);
}

int32_t StftEngine::getNextReadLength() const {
  requireStarted();
  return m_analyzer->getNextStep();
}

int StftEngine::getCurrentInputHopSize() { return m_analyzer ? m_analyzer->getStep() : 0; }

int StftEngine::getLatency() {
  requireStarted();
  spec::FourierSpec& spec = requireSpec();
  if (m_synthesizers.empty()) {
    throw OutOfRange("STFT engine without channels has no latency");
  }
  const int fftSize = m_synthesizers.front().getFftSize();
  const int hop = m_synthesizers.front().getHopSize();
  // The overlap-add ring delays the output by all but one hop of a frame.
  int latency = fftSize - hop;
  if (spec::IFourierLatency* provider = spec.getLatency()) {
    latency += provider->getFourierLatency(hop, 0, 0);
  }
  // The frame centre moves by ratio - 1 times the half window; truncated toward zero, so
  // below ratio 1 a negative half rounds up (ratio 0.5 at N = 4096 gives -1023).
  const float halfWindow = static_cast<float>(fftSize) / 2.0f;
  latency += ploven::common::utils::toInt(static_cast<double>(halfWindow) * (m_ratio - 1.0) + 0.5);
  return latency;
}

int StftEngine::process(ploven::common::IMultiChanAudioSource& source, base::IFourierProcessor& processor,
                        const ploven::common::AudioBlock& out) {
  requireStarted();
  const int bins = requireSpec().getResolution() / 2 + 1;
  const ploven::common::PlanarView<marlith::math::Cmplx> spectra = m_analyzer->analyze(source);
  if (m_channelCount < 1) {
    throw OutOfRange("no channel to mix");
  }
  if (static_cast<std::size_t>(bins) > m_mixSpectrum.size() || bins > spectra.frames()) {
    throw OutOfRange("spectrum of " + std::to_string(spectra.frames()) + " bins, " + std::to_string(bins) + " asked");
  }
  // A plain sum of the channels, not an average.
  const std::span<marlith::math::Cmplx> first = spectra.channel(0);
  std::copy_n(first.begin(), bins, m_mixSpectrum.begin());
  for (int c = 1; c < m_channelCount; ++c) {
    const std::span<marlith::math::Cmplx> channel = spectra.channel(c);
    for (int k = 0; k < bins; ++k) {
      m_mixSpectrum[static_cast<std::size_t>(k)].add(channel[static_cast<std::size_t>(k)]);
    }
  }
  processor.process(m_mixSpectrum, spectra);
  for (int c = 0; c < m_channelCount; ++c) {
    m_synthesizers[static_cast<std::size_t>(c)].synthesize(spectra.channel(c), out.channel(c));
  }
  if (m_analyzer->getStepRead() == m_analyzer->getStep()) {
    return out.frames();
  }
  // The input ended during this hop: only its stretched length is valid. Samples dropped from
  // a cut hop were input too; leaving them out would lose up to (hop - R) * ratio frames of
  // the stream's end.
  const int hop = requireSpec().getOutputHopSize();
  const int stretched = ploven::common::utils::roundToInt(static_cast<double>(m_analyzer->getStepRead()) * m_ratio);
  return std::min(hop, stretched);
}

}  // namespace vrex::stft
