/*
 * Derives everything from the base resolution in a chain: rounded to R, raised to the FFT size N,
 * then turned into hop, window scale and windows. A base of 3000 with overlap 8 gives N = 4096, a
 * hop of 512 and a scale of about 1.365. Getters that keep their result do so on first call, so
 * the fields must be set before them.
 */
#include "vrex/spec/FourierSpec.h"

#include <cmath>
#include <memory>
#include <string>

#include "marlith/audio/AudioMath.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/FloatToInt.h"

namespace vrex::spec {

using ploven::common::utils::toInt;

int FourierSpec::getResolution() const { return toInt(std::floor(m_baseResolution + 0.5)); }

// Rounding comes first and can double the size: 2048.4 stays at 2048, while 2048.5 becomes 2049
// and gives 4096.
int FourierSpec::getFftResolution() const { return marlith::audio::AudioMath::getCeilingPowerOf2(getResolution()); }

int FourierSpec::getInputHopSize() const {
  // Rounded in float: an overlap of 3 at N = 4096 gives 1365.3334f + 0.5f.
  const float hop = static_cast<float>(getFftResolution()) / m_overlap + 0.5f;
  return toInt(static_cast<double>(hop));
}

int FourierSpec::getOutputHopSize() {
  // Setting an empty hop clears the stored one, and the next call derives it again.
  if (!m_outputHopSize) {
    m_outputHopSize = getInputHopSize();
  }
  return *m_outputHopSize;
}

float FourierSpec::getWindowScale() const {
  return static_cast<float>(getFftResolution()) / static_cast<float>(getResolution());
}

const FourierSpec::Window& FourierSpec::getAnalysisWindow() {
  // Null means not built yet, so setting a null window makes the next call build one from the
  // current fields.
  if (!m_analysisWindow) {
    const float shrink = getWindowScale() * m_analysisShrink;
    m_analysisWindow = stft::WindowsFactory::getHannWindow(getFftResolution(), shrink, m_analysisEnergyCorrection);
  }
  return m_analysisWindow;
}

const FourierSpec::Window& FourierSpec::getSynthesisWindow() {
  if (!m_synthesisWindow) {
    const float scale = getWindowScale();
    // Scale times overlap compares the frame spacing with R rather than N. At overlap 1, R = 3000
    // gives 1.365 and a flat window, R = 2500 gives 1.638 and a Hann window. The flat one ignores
    // the synthesis shrink.
    if (scale * m_overlap < 1.4f) {
      // Too little overlap for a tapered window to sum up: a flat window of R samples.
      const int resolution = getResolution();
      // Tested before the cast, which would turn a negative length into a huge one.
      if (resolution < 0) {
        throw ploven::common::utils::InvalidArgument(std::to_string(resolution));
      }
      m_synthesisWindow = std::make_shared<const std::vector<float>>(static_cast<std::size_t>(resolution), 1.0f);
    } else {
      // Energy correction always on here: the synthesizer restores what a shrunk window cuts.
      m_synthesisWindow = stft::WindowsFactory::getHannWindow(getFftResolution(), scale * m_synthesisShrink, true);
    }
  }
  return m_synthesisWindow;
}

const std::vector<double>& FourierSpec::getPyramidResolutionsD() {
  if (!m_pyramidResolutionsD) {
    if (m_nbPyramidResolutions < 0) {
      throw ploven::common::utils::InvalidArgument(std::to_string(m_nbPyramidResolutions));
    }
    std::vector<double> resolutions(static_cast<std::size_t>(m_nbPyramidResolutions));
    if (!resolutions.empty()) {
      resolutions[0] = m_baseResolution;
      // Repeated division, not a power: the rounding of each step carries into the next.
      double x = m_baseResolution / static_cast<double>(m_pyramidRatio);
      for (std::size_t i = 1; i < resolutions.size(); ++i) {
        resolutions[i] = x;
        x /= static_cast<double>(m_pyramidRatio);
      }
    }
    m_pyramidResolutionsD = std::move(resolutions);
  }
  return *m_pyramidResolutionsD;
}

std::vector<int> FourierSpec::getPyramidResolutions() {
  // Only the results are rounded; the divisions run on unrounded values.
  return marlith::audio::AudioMath::round(getPyramidResolutionsD());
}

// Counts the actual list, so a list that was set overrides the configured number.
int FourierSpec::getNbPyramidResolutions() { return static_cast<int>(getPyramidResolutions().size()); }

void FourierSpec::setPyramidResolutions(const std::vector<int>& resolutions) {
  setPyramidResolutionsD(std::vector<double>(resolutions.begin(), resolutions.end()));
}

void FourierSpec::setPyramidResolutionsD(std::vector<double> resolutions) {
  m_pyramidResolutionsD = std::move(resolutions);
  if (m_pyramidResolutionsD->empty()) {
    throw ploven::common::utils::OutOfRange("empty pyramid resolution list");
  }
  // Not reached for an empty list, so the base resolution then keeps its old value.
  setBaseResolution(m_pyramidResolutionsD->front());
}

std::optional<std::vector<double>> FourierSpec::getSplitFreqs() {
  if (!m_splitFreqs) {
    const int count = getNbPyramidResolutions();
    // Any other count stores nothing and returns an empty optional, so a later call tries again.
    if (count == 5) {
      m_splitFreqs = std::vector<double>{1250.0, 3700.0, 6400.0, 10000.0};
    } else if (count == 4) {
      // The five-level list without its lowest crossover.
      m_splitFreqs = std::vector<double>{3700.0, 6400.0, 10000.0};
    }
  }
  return m_splitFreqs;
}

}  // namespace vrex::spec
