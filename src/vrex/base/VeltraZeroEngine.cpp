#include "vrex/base/VeltraZeroEngine.h"

#include "marlith/audio/AudioMath.h"
#include "ploven/common/utils/Exceptions.h"
#include "vrex/spec/FourierSpec.h"

namespace vrex::base {

namespace {
constexpr int kBaseFftSize = 4096;
constexpr double kReferenceRate = 44100.0;
constexpr int kOverlap = 2;
}  // namespace

VeltraZeroEngine::VeltraZeroEngine(double ratio) : m_ratio(ratio) {}

// For example, 88200 Hz is twice the reference rate and gives 8192.
int VeltraZeroEngine::fftSizeFor(double sampleRate) {
  return marlith::audio::AudioMath::adjustPowerOf2(kBaseFftSize, kReferenceRate, sampleRate);
}

int VeltraZeroEngine::overlapFor(double ratio) {
  // At ratio 0.5 the hop of overlap 2 is the whole frame, so a sample at a frame edge reaches no
  // frame at all; up to 0.5 the overlap rises until the input hop is a sixth of a frame or less.
  // While a click grows from frame to frame, this phase engine places it anew in each frame, so
  // only its loudest frame and the ones after it add up in one place: with a quarter-frame hop,
  // a click just past the midpoint of two frame centres lost the earlier of two equally loud
  // frames and came out up to 7.3 dB below the median over positions.
  if (ratio > 0.5) {
    return kOverlap;
  }
  return spec::FourierSpec::overlapForHop(kOverlap, ratio, 6.0);
}

// Guards every use after the start, so calling too early raises an exception instead of
// dereferencing null.
stft::StftEngine& VeltraZeroEngine::stft() const {
  if (!m_stft) {
    throw ploven::common::utils::NullReference("quality-1 engine not started");
  }
  return *m_stft;
}

void VeltraZeroEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  const int n = fftSizeFor(info.getSampleRate());
  const int overlap = overlapFor(m_ratio);
  auto spec = std::make_shared<spec::FourierSpec>();
  spec->setBaseResolution(static_cast<double>(n));
  spec->setOverlap(static_cast<float>(overlap));
  m_stft = std::make_unique<stft::StftEngine>(m_ratio);
  m_stft->setSpecs(std::move(spec));
  m_stft->startProcessing(info);
  m_heapEngine = std::make_unique<fourier::ShellHeapZeroEngine>(m_ratio, n, overlap);
  m_heapEngine->startProcessing(info);
}

void VeltraZeroEngine::beginProcessing(const ploven::plugin::IProcessingInfo& info) { stft().beginProcessing(info); }

int32_t VeltraZeroEngine::getFixedChunkLength() { return stft().getFixedChunkLength(); }

int32_t VeltraZeroEngine::getMaxReadLength() { return stft().getMaxReadLength(); }

double VeltraZeroEngine::getLatency(ploven::common::IoDirection direction) {
  // The STFT engine counts in output frames; at ratio 2, a latency of 4096 output frames is 2048
  // input frames.
  const auto latency = static_cast<double>(stft().getLatency());
  return direction == ploven::common::IoDirection::INPUT ? latency / m_ratio : latency;
}

void VeltraZeroEngine::process(std::span<const marlith::math::Cmplx> mix,
                               const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) {
  // The hop the analyser really took for this frame (the fractional hop alternates between
  // two whole values), so that the phase advance matches the actual input step.
  const int inputHop = stft().getCurrentInputHopSize();
  m_heapEngine->process(inputHop, mix, spectra);
}

int32_t VeltraZeroEngine::process(ploven::common::IMultiChanAudioSource& source,
                                  const ploven::common::AudioBlock& output) {
  return stft().process(source, *this, output);
}

}  // namespace vrex::base
