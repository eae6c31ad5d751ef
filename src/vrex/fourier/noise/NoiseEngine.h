#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace vrex::fourier::noise {

// Per-bin noiseness of one power spectrum, 0 (tonal) to 1 (noise), from rank statistics.
// Overlapping bands whose width grows with frequency cover the spectrum; in each band the bins
// are ranked by power, and the number of ranks in the upper half of the band that reach
// peakFactor × the band's median tells how peaky it is. Every bin gets a tonality weight from
// its rank, the bands' weights are blended with Hann windows, and the noiseness is a clamped
// linear function of the blend.
//
// Every array is allocated by the constructor; `analyze` allocates nothing and is meant to
// run once per frame on the processing thread.
class NoiseEngine final {
 public:
  // peakFactor 10, medianRank 0.5 (the median), contrast 2.
  NoiseEngine(int binCount, double sampleRate);
  // sampleRate (Hz) only sets the band layout: band edges sit near 76.3 × (j + 1)² Hz.
  // Fails with InvalidArgument for a negative bin count, a sample rate that is not a positive
  // finite number, or a layout whose edges pass the int range.
  NoiseEngine(int binCount, float peakFactor, float medianRank, double sampleRate, float contrast);

  NoiseEngine(const NoiseEngine&) = delete;
  NoiseEngine& operator=(const NoiseEngine&) = delete;

  // power holds the power of each of the binCount bins; order the bin indices sorted by
  // decreasing power (the caller's sort decides among equal powers). Indices outside a band
  // are ignored for that band. Fails with InvalidArgument when power does not hold binCount
  // entries and with OutOfRange when order is shorter, both before anything changes; the
  // noiseness of the last frame survives every failure.
  void analyze(std::span<const float> power, std::span<const int> order);

  // After `analyze` on the same power: the bins of a fully tonal peak's lobe (up to
  // kLobeBins on each side while the power keeps falling away from it) get the peak's
  // noiseness, 0. The rank mapping gives a clean partial's weaker lobe bins half noise, and a
  // gain or phase meant for noise on them lifts and roughens the partial. Fails with
  // InvalidArgument when power does not hold binCount entries, before anything changes.
  void keepTonalLobes(std::span<const float> power);
  static constexpr int kLobeBins = 3;

  // The result of the last `analyze`, rewritten in place by the next one.
  std::span<const float> getNoiseness() const { return m_noiseness; }

  // The power of the current band's bin of that rank; 0 for a rank that no bin fills (above
  // the top of the spectrum). After `analyze` the current band is the last one.
  float bandLevelAtBandIndex(int rank) const;

  int getBinCount() const { return m_binCount; }
  float getPeakFactor() const { return m_peakFactor; }
  float getMedianRank() const { return m_medianRank; }
  float getContrast() const { return m_contrast; }
  // Band b covers [start_b, edges[b + 2]) with start_0 = 0 and start_b = edges[b − 1].
  std::span<const int> getEdges() const { return m_edges; }
  int getBandCount() const { return m_nbBands; }
  int bandStart(int band) const;
  int bandEnd(int band) const;
  std::span<const float> getBandWindow(int band) const;
  // Per bin, 1 / the sum of the band windows covering it.
  std::span<const float> getNorm() const { return m_norm; }

 private:
  void buildEdges(double sampleRate);
  void buildWindows();
  void buildCover();
  // One pass over the order: the bins of every band in rank order, into m_rankedBins.
  void rankBins(std::span<const int> order);
  void analyzeBand(int band, std::span<const float> power, std::span<const int> order);
  // The current band's power by offset and its bins in rank order, for bandLevelAtBandIndex.
  void fillScratch(int start, int width, std::span<const float> power, const int* members, int count);
  // tonality[start + member] += g × the band window at member.
  void addTonality(int start, int member, float g, std::span<const float> window);

  int m_binCount;
  float m_peakFactor;
  float m_medianRank;
  float m_contrast;
  std::vector<int> m_edges;
  int m_nbBands = 0;
  // The widest band, in bins; the scratch arrays hold only binCount entries.
  int m_maxWidth = 0;
  std::vector<std::vector<float>> m_bandWindows;
  std::vector<float> m_norm;
  // Scratch of the current band: its bins in rank order as offsets from the band start
  // (−1 = no bin), and its power by offset. What `analyze` leaves there is what a pass that
  // wrote every band in turn would leave.
  std::vector<int> m_members;
  std::vector<float> m_bandPower;
  std::vector<float> m_tonality;
  std::vector<float> m_noiseness;
  // Bands holding each bin below m_coverEnd: m_coverBands[k × m_coverStride, (k + 1) ×
  // m_coverStride), padded with the spare band m_nbBands. A cover of stride 3 whose band
  // numbers fit a byte is held in m_narrowCover instead, and m_coverBands is then empty.
  int m_coverEnd = 0;
  int m_coverStride = 0;
  std::vector<int> m_coverBands;
  std::vector<std::uint8_t> m_narrowCover;
  // Per band: its width, its slice of m_rankedBins (its bins in rank order, as offsets from
  // the band start), how many ranks the last pass gave it, and whether it writes the scratch.
  std::vector<int> m_bandWidths;
  std::vector<int> m_bandOffsets;
  std::vector<int> m_bandCounts;
  std::vector<int> m_rankedBins;
  // Per band, at its slice's offset: each rank's relative rank x = rank / (width − 1), which
  // depends on the width only.
  std::vector<float> m_rankShares;
  std::vector<char> m_keepsScratch;
  // Per band and the spare one, for the ranking pass: the first slot in m_rankedBins, the end
  // of its slots (its spare slot), the next slot to fill and the band start.
  std::vector<int> m_slotStarts;
  std::vector<int> m_slotEnds;
  std::vector<int> m_slotCursors;
  std::vector<int> m_slotBandStarts;
};

}  // namespace vrex::fourier::noise
