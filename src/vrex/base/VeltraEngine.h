#pragma once

#include <memory>
#include <span>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "ploven/common/PlanarView.h"
#include "vrex/base/AbstractPyramidTimeStretch.h"
#include "vrex/fourier/IShellHeapEngine.h"
#include "vrex/spec/IFourierLatency.h"

namespace vrex::base {

// The engine of qualities 2 to 5: a band pyramid whose levels, decimations, block sizes,
// overlaps and crossovers follow from the quality and the sample rate, with one heap phase
// engine per level chosen by the quality and by whether transients are handled. Every level
// frame of the pyramid is handed to that level's heap engine; each heap engine's own delay is
// reported back as the level's spectral latency.
class VeltraEngine final : public AbstractPyramidTimeStretch, public spec::IFourierLatency {
 public:
  // quality 2 to 5 (others fail when processing starts); transientSensitivity 0 turns
  // transient handling off.
  VeltraEngine(double ratio, int quality, double transientSensitivity);
  ~VeltraEngine() override;

  // Configuration, level engines (started in level order), then the pyramid.
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;
  // The level engine's output latency rounded to whole samples; hop and reserved are unused.
  int getFourierLatency(int hopSize, int level, int reserved) override;
  // One analysis frame of a level, with the hop that level's analyser took for it.
  void process(int level, std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& spectra) override;
  using AbstractPyramidTimeStretch::process;

  // A new top spec; also sets sizeMultiplier, overlap and frequencyWeight.
  std::shared_ptr<spec::FourierSpec> getSpecs(const ploven::plugin::IProcessingInfo& info) override;
  // The block size of every level at this input rate (Hz).
  std::vector<int> getActualBlockSize(double sampleRate) const;

  int getQuality() const { return m_quality; }
  double getTransientSensitivity() const { return m_transientSensitivity; }
  double getFrequencyWeight() const { return m_frequencyWeight; }
  int getOverlap() const { return m_overlap; }
  int getSizeMultiplier() const { return m_sizeMultiplier; }
  int getLevelCount() const { return m_levelCount; }
  const std::vector<double>& getCrossovers() const { return m_crossovers; }
  const std::vector<int>& getBaseBlockSizes() const { return m_baseBlockSizes; }
  fourier::IShellHeapEngine& levelEngine(int level) const;

 private:
  std::unique_ptr<fourier::IShellHeapEngine> makeLevelEngine(int level, int fftSize) const;

  int m_quality;
  double m_transientSensitivity;
  double m_frequencyWeight = 1.0;
  int m_overlap = 0;
  int m_sizeMultiplier = 1;
  int m_levelCount = 0;
  std::vector<double> m_crossovers;
  std::vector<int> m_baseBlockSizes;
  std::vector<std::unique_ptr<fourier::IShellHeapEngine>> m_levelEngines;
};

}  // namespace vrex::base
