/*
 * Derives a band pyramid's whole configuration from quality and sample rate, then runs one heap
 * phase engine per level. startProcessing fills the decimations, block sizes and crossovers, lets
 * getSpecs work out overlap and frequency weight, builds the level engines from those values, and
 * starts the base class last. While audio is processed, the pyramid calls back into the per-level
 * process, which passes the spectra on to that level's engine. The same object also serves as the
 * spec's latency source, answering from the level engines.
 */
#include "vrex/base/VeltraEngine.h"

#include <algorithm>
#include <string>

#include "marlith/audio/AudioMath.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"
#include "vrex/fourier/ShellHeapEngine.h"
#include "vrex/fourier/ShellHeapNoiseEngine.h"
#include "vrex/fourier/ShellHeapTrNoiseEngine.h"
#include "vrex/fourier/ShellHeapTrxNoiseEngine.h"

namespace vrex::base {

using ploven::common::utils::divide;
using ploven::common::utils::InvalidArgument;
using ploven::common::utils::NullReference;
using ploven::common::utils::OutOfRange;
using ploven::common::utils::toInt;

namespace {
// The rate for which the base block sizes are meant at qualities below 4.
constexpr double kReferenceRate = 44100.0;
// Level 0 at qualities 4 and 5 spans this much input, seconds, at any sample rate.
constexpr double kBlockSeconds = 0.12;
// The float 2/3 widened: the smallest weight of the frequency-direction phase step.
constexpr double kMinFrequencyWeight = 0.6666666865348816;
// Adjacent bands overlap by this much on each side of a crossover, Hz.
constexpr double kBandMargin = 400.0;
constexpr double kFirstCrossover = 1720.0;
// Quality 5 lowers the transient sensitivity of its four levels.
constexpr double kQuality5Sensitivity = 0.85;
}  // namespace

VeltraEngine::VeltraEngine(double ratio, int quality, double transientSensitivity)
    : AbstractPyramidTimeStretch(ratio), m_quality(quality), m_transientSensitivity(transientSensitivity) {}

VeltraEngine::~VeltraEngine() = default;

fourier::IShellHeapEngine& VeltraEngine::levelEngine(int level) const {
  if (m_levelEngines.empty()) {
    throw NullReference("pyramid time stretch not started");
  }
  if (level < 0 || static_cast<std::size_t>(level) >= m_levelEngines.size()) {
    throw OutOfRange("level " + std::to_string(level));
  }
  // A slot is null when a start failed after the list was sized but before this level was built.
  fourier::IShellHeapEngine* engine = m_levelEngines[static_cast<std::size_t>(level)].get();
  if (engine == nullptr) {
    throw NullReference("level engine " + std::to_string(level) + " not built");
  }
  return *engine;
}

// Below quality 4 the base sizes are adapted to the rate directly. From 4 up, only level 0 is
// sized from time, and the other levels keep their base proportions to it. It reads
// m_baseBlockSizes and m_sizeMultiplier, so both must be set first.
std::vector<int> VeltraEngine::getActualBlockSize(double sampleRate) const {
  if (m_quality < 4) {
    return marlith::audio::AudioMath::adjustPowerOf2(m_baseBlockSizes, kReferenceRate, sampleRate);
  }
  if (m_baseBlockSizes.empty()) {
    throw OutOfRange("no base block sizes");
  }
  const int samples = ploven::common::utils::roundToInt(sampleRate * kBlockSeconds);
  const int block0 = marlith::audio::AudioMath::getCeilingPowerOf2(samples) * m_sizeMultiplier;
  std::vector<int> blocks;
  blocks.reserve(m_baseBlockSizes.size());
  for (int base : m_baseBlockSizes) {
    // Multiplying before dividing keeps the proportion exact: with block0 8192, base 2048 over
    // 4096 gives 4096.
    blocks.push_back(divide(block0 * base, m_baseBlockSizes.front()));
  }
  return blocks;
}

std::shared_ptr<spec::FourierSpec> VeltraEngine::getSpecs(const ploven::plugin::IProcessingInfo& info) {
  // Narrowed through float just as in startProcessing, so both compute the same block sizes.
  const auto sampleRate = static_cast<double>(static_cast<float>(info.getSampleRate()));
  // Must precede getActualBlockSize, which multiplies level 0 by it.
  m_sizeMultiplier = m_quality >= 5 ? 2 : 1;
  const std::vector<int> resolutions = getActualBlockSize(sampleRate);
  auto spec = std::make_shared<spec::FourierSpec>();
  spec->setLatency(this);
  spec->setPyramidResolutions(resolutions);
  // Assigned afresh rather than accumulated, so the second getSpecs call during one start gives
  // the same overlap. Before coveringOverlap it is 4 at qualities 2 to 4, and 4 × 2 × 2 = 16 at
  // quality 5.
  m_overlap = (m_quality == 1 ? 2 : 4) * m_sizeMultiplier;
  if (m_quality == 5) {
    m_overlap *= 2;
  }
  m_overlap = spec::FourierSpec::coveringOverlap(m_overlap, m_ratio);
  spec->setOverlap(static_cast<float>(m_overlap));
  spec->setSplitFreqs(m_crossovers);
  if (m_quality == 1) {
    m_frequencyWeight = 0.0;
  } else if (m_ratio > 1.0) {
    // Long stretches weigh the frequency step less, down to 2/3.
    const double inverse = 1.0 / m_ratio;
    // Ratio 1.25 gives 0.8; ratio 2 gives 0.5, which is raised to the floor, as happens from ratio
    // 1.5 upward.
    m_frequencyWeight = inverse >= kMinFrequencyWeight ? inverse : kMinFrequencyWeight;
  } else {
    m_frequencyWeight = 1.0;
  }
  return spec;
}

// Reads m_frequencyWeight and m_overlap, which are valid only after getSpecs has run.
std::unique_ptr<fourier::IShellHeapEngine> VeltraEngine::makeLevelEngine(int level, int fftSize) const {
  const double w = m_frequencyWeight;
  // Quality 2 gets the plain heap engine whatever the transient sensitivity is.
  if (m_quality == 2) {
    return std::make_unique<fourier::ShellHeapEngine>(m_ratio, w, fftSize, m_overlap);
  }
  const int minAnchorFrames = m_quality == 5 ? 3 : 2;
  // -0.0 also counts as no transient handling.
  if (static_cast<float>(m_transientSensitivity) == 0.0f) {
    return std::make_unique<fourier::ShellHeapNoiseEngine>(m_ratio, w, fftSize, m_overlap, m_quality >= 4,
                                                           minAnchorFrames, level, m_quality);
  }
  if (m_quality == 3) {
    return std::make_unique<fourier::ShellHeapTrNoiseEngine>(m_ratio, w, fftSize, m_overlap, false, level, m_quality,
                                                             m_transientSensitivity);
  }
  const double sensitivity =
      m_quality == 5 ? kQuality5Sensitivity * m_transientSensitivity : 1.0 * m_transientSensitivity;
  return std::make_unique<fourier::ShellHeapTrxNoiseEngine>(m_ratio, w, fftSize, m_overlap, true, minAnchorFrames,
                                                            level, m_quality, sensitivity);
}

void VeltraEngine::startProcessing(const ploven::plugin::IProcessingInfo& info) {
  // Checked before any field changes, so a rejected quality leaves the object as it was.
  if (m_quality < 2 || m_quality > 5) {
    throw InvalidArgument("quality " + std::to_string(m_quality) + " has no band pyramid");
  }
  const auto sampleRate = static_cast<double>(static_cast<float>(info.getSampleRate()));
  // One level at quality 2 up to four at quality 5. This must equal the length of the decimation
  // and block size lists below, and there is one crossover fewer than levels.
  m_levelCount = std::max(1, m_quality - 1);
  m_sizeMultiplier = m_quality < 5 ? 1 : 2;
  m_resampleFactor = 1.0;

  switch (m_quality) {
    case 2:
      m_decimations = {1};
      m_baseBlockSizes = {4096};
      m_crossovers = {};
      break;
    case 3: {
      m_decimations = {4, 1};
      m_baseBlockSizes = {4096, 2048};
      // The crossover scales with the time that level 0's block covers.
      const int block0 = getActualBlockSize(sampleRate).front();
      // With block0 4096 at 44100 Hz this is 5292 / 4096 × 1720, about 2222 Hz.
      m_crossovers = {((sampleRate * kBlockSeconds) / static_cast<double>(block0)) * kFirstCrossover};
      break;
    }
    case 4: {
      m_decimations = {4, 2, 1};
      m_baseBlockSizes = {4096, 2048, 1024};
      m_crossovers = {kFirstCrossover, 6000.0};
      const int block0 = getActualBlockSize(sampleRate).front();
      // The pyramid's rate is the stream rate divided by this factor, which makes the power-of-two
      // block cover the intended time. At 44100 Hz, 5292 samples round up to a block of 8192, so
      // the factor is about 0.646 and the pyramid runs at about 68267 Hz.
      m_resampleFactor = (static_cast<double>(m_sizeMultiplier) * (kBlockSeconds * sampleRate)) /
                         static_cast<double>(block0);
      break;
    }
    // Only quality 5 gets here, since the check at the top rejects everything else.
    default: {
      m_decimations = {4, 2, 1, 1};
      m_baseBlockSizes = {4096, 2048, 1024, 512};
      m_crossovers = {kFirstCrossover, 6000.0, 10000.0};
      const int block0 = getActualBlockSize(sampleRate).front();
      // The multiplier of 2 is in block0 as well, so it cancels and the factor equals that of
      // quality 4.
      m_resampleFactor = ((kBlockSeconds * sampleRate) * static_cast<double>(m_sizeMultiplier)) /
                         static_cast<double>(block0);
      break;
    }
  }
  m_splitterOverlap = m_quality >= 4 ? 8 : (m_quality == 3 ? 4 : 2);
  m_windowShrink = m_sizeMultiplier;
  m_resamplerType = m_quality < 4 ? 3 : 4;

  const std::vector<int> blocks = getActualBlockSize(sampleRate);
  // The returned spec is dropped; the call is needed for the overlap and frequency weight it
  // stores, which makeLevelEngine reads below. The base class asks for its own spec later.
  getSpecs(info);

  m_levelEngines.clear();
  m_levelEngines.resize(static_cast<std::size_t>(m_levelCount));
  for (int i = 0; i < m_levelCount; ++i) {
    const auto level = static_cast<std::size_t>(i);
    // The block size counts samples before decimation, the FFT size those after it. Quality 4
    // blocks of 8192, 4096 and 2048 with decimations 4, 2 and 1 all give 2048.
    const int n = divide(blocks.at(level), m_decimations.at(level));
    m_levelEngines[level] = makeLevelEngine(i, n);
    fourier::IShellHeapEngine& engine = *m_levelEngines[level];
    if (m_quality >= 3) {
      // Each level outputs its band of bins, overlapping its neighbours around the crossovers.
      const double rate = sampleRate / m_resampleFactor / static_cast<double>(m_decimations[level]);
      const double lo = i == 0 ? 0.0 : m_crossovers.at(level - 1) - kBandMargin;
      const double hi = i == m_levelCount - 1 ? rate : m_crossovers.at(level) + kBandMargin;
      // Valid bins run from 0 to n / 2. The top level's upper edge is the full sample rate, which
      // lands near bin n and is brought back to n / 2 here.
      const auto clampBin = [n](int bin) { return bin < 0 ? 0 : (bin >= n / 2 + 1 ? n / 2 : bin); };
      const int from = clampBin(toInt(lo / rate * static_cast<double>(n) + 0.0));
      // Adding just under 1 takes in a partly covered bin at the upper edge, while the lower edge
      // is cut down to its bin. For quality 4 at 44100 Hz, level 1 runs from 1320 to 6400 Hz at a
      // rate of about 34133 Hz with n 2048, giving bins 79 to 384.
      const int to = clampBin(toInt(hi / rate * static_cast<double>(n) + 0.9998));
      engine.setProcessingRange(from, to);
    }
    engine.startProcessing(info);
  }

  // Comes last because the spec names this object as its latency source, and getFourierLatency
  // throws until the level engines exist.
  AbstractPyramidTimeStretch::startProcessing(info);
}

int VeltraEngine::getFourierLatency(int, int level, int) {
  return ploven::common::utils::roundToInt(levelEngine(level).getOutputLatency());
}

void VeltraEngine::process(int level, std::span<const marlith::math::Cmplx> mix,
                           const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) {
  // The hop is asked for on each frame, so the level engine advances by the input step the pyramid
  // reports for this frame rather than a nominal one.
  levelEngine(level).process(requirePyramid().getCurrentInputHopSize(level), mix, spectra);
}

}  // namespace vrex::base
