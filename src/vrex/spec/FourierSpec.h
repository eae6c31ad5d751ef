#pragma once

#include <optional>
#include <vector>

#include "vrex/spec/IFourierLatency.h"
#include "vrex/stft/WindowsFactory.h"

namespace vrex::spec {

// The configuration of one short-time Fourier analysis. From a few numbers it derives, with
// fixed rounding rules, the FFT size, the hops and the windows. The windows, the output hop
// and the pyramid resolution list are computed once on first request and then kept, so later
// changes of the fields they came from do not rebuild them. Owned by one engine, used by one
// thread at a time; the window arrays it holds may be shared and are never modified.
class FourierSpec final {
 public:
  using Window = stft::Window;

  FourierSpec() = default;

  // Nominal window length of the finest level, samples.
  double getBaseResolution() const { return m_baseResolution; }
  void setBaseResolution(double baseResolution) { m_baseResolution = baseResolution; }
  // Frames per FFT length.
  float getOverlap() const { return m_overlap; }
  void setOverlap(float overlap) { m_overlap = overlap; }
  // A stretch's overlap for `ratio`: below ratio 0.5 doubled until the input hop, output hop /
  // ratio, is at most half the frame, so that every input sample meets some frame well inside
  // its window; unchanged from ratio 0.5 up.
  static int coveringOverlap(int overlap, double ratio) {
    return ratio < 0.5 ? overlapForHop(overlap, ratio, 2.0) : overlap;
  }
  // `overlap` doubled until each input sample meets at least `framesPerSample` frames, that is
  // until the input hop is at most 1 / framesPerSample of the frame.
  static int overlapForHop(int overlap, double ratio, double framesPerSample) {
    while (overlap > 0 && static_cast<double>(overlap) * ratio < framesPerSample) {
      overlap *= 2;
    }
    return overlap;
  }
  float getPyramidRatio() const { return m_pyramidRatio; }
  void setPyramidRatio(float pyramidRatio) { m_pyramidRatio = pyramidRatio; }
  float getSynthesisShrink() const { return m_synthesisShrink; }
  void setSynthesisShrink(float shrink) { m_synthesisShrink = shrink; }
  float getAnalysisShrink() const { return m_analysisShrink; }
  void setAnalysisShrink(float shrink) { m_analysisShrink = shrink; }
  // Used only while no resolution list has been set.
  int getNbPyramidResolutionsSetting() const { return m_nbPyramidResolutions; }
  void setNbPyramidResolutions(int count) { m_nbPyramidResolutions = count; }
  bool isAnalysisEnergyCorrection() const { return m_analysisEnergyCorrection; }
  void setAnalysisEnergyCorrection(bool energyCorrection) { m_analysisEnergyCorrection = energyCorrection; }
  void setOutputHopSize(std::optional<int> hop) { m_outputHopSize = hop; }
  void setAnalysisWindow(Window window) { m_analysisWindow = std::move(window); }
  void setSynthesisWindow(Window window) { m_synthesisWindow = std::move(window); }
  // The window the synthesizer's normalisation pairs with the synthesis window; null when absent.
  const Window& getOlaWindow() const { return m_olaWindow; }
  void setOlaWindow(Window window) { m_olaWindow = std::move(window); }
  void setSplitFreqs(std::optional<std::vector<double>> splitFreqs) { m_splitFreqs = std::move(splitFreqs); }
  // Not owned; null when spectral processing adds no latency.
  IFourierLatency* getLatency() const { return m_latency; }
  void setLatency(IFourierLatency* latency) { m_latency = latency; }

  // R: the base resolution rounded half up (NaN gives 0).
  int getResolution() const;
  // N: the smallest power of two >= R (1 below 2).
  int getFftResolution() const;
  // (int)((float)N / overlap + 0.5f), rounded in float.
  int getInputHopSize() const;
  // The explicit output hop; when absent, the input hop, which is then stored.
  int getOutputHopSize();
  // N / R in float: widens both windows' shrink when R is not a power of two.
  float getWindowScale() const;

  const Window& getAnalysisWindow();
  const Window& getSynthesisWindow();

  // Finest first; by default baseResolution, then repeated division by the pyramid ratio.
  const std::vector<double>& getPyramidResolutionsD();
  std::vector<int> getPyramidResolutions();
  int getNbPyramidResolutions();
  void setPyramidResolutions(const std::vector<int>& resolutions);
  // Stores the list and takes its first element as the base resolution; an empty list is
  // stored and then fails with OutOfRange.
  void setPyramidResolutionsD(std::vector<double> resolutions);

  // Crossovers in Hz between adjacent levels; defaults exist only for 4 and 5 resolutions.
  std::optional<std::vector<double>> getSplitFreqs();

 private:
  double m_baseResolution = 4096.0;
  float m_overlap = 8.0f;
  float m_pyramidRatio = 2.0f;
  float m_synthesisShrink = 1.0f;
  float m_analysisShrink = 1.0f;
  int m_nbPyramidResolutions = 3;
  bool m_analysisEnergyCorrection = true;
  std::optional<int> m_outputHopSize;
  Window m_analysisWindow;
  Window m_synthesisWindow;
  Window m_olaWindow;
  std::optional<std::vector<double>> m_pyramidResolutionsD;
  std::optional<std::vector<double>> m_splitFreqs;
  IFourierLatency* m_latency = nullptr;
};

}  // namespace vrex::spec
