#pragma once

#include <span>
#include <vector>

#include "marlith/struct/BitSet.h"

namespace vrex::fourier::edge {

// The band rule of the transient detectors. The bins are grouped into overlapping bands, each
// spanning two adjacent intervals between band edges that lie at least 1000 Hz plus one bin and
// at least a doubling of the bin index apart; a band is flagged when strictly more than
// `threshold` of its bins are candidates, and then every one of its bins is reported.
class TransientPreProcessor final {
 public:
  // Builds the band layout for binCount bins (FFT size / 2 + 1) at sampleRate Hz. A bin count
  // of 0 or less fails with InvalidArgument; so does a layout whose edges would stop rising
  // (a bin count of 1, or a sample rate that is negative, NaN or infinite).
  TransientPreProcessor(int binCount, double sampleRate, double threshold);

  // Rewrites bins in place to hold exactly the bins of the flagged bands. Allocates nothing.
  void preProcess(marlith::structs::BitSet& bins);
  // The same, with only the bands in `allowedBands` (one bit per band) open to flagging.
  void preProcess(marlith::structs::BitSet& bins, const marlith::structs::BitSet& allowedBands);
  // The same, with the onset gate: a band that the previous call of this form did not flag is
  // open to flagging only when its mix power (the sum of `power` over its bins) exceeds
  // kOnsetGrowth times the sum of `prevPower`, the previous frame's; a band flagged by that
  // call stays open while the onset can still be in the window, that is while the input hops
  // since it opened (`inputHop` is this frame's) add up to less than the FFT size. So an onset
  // is followed for as long as its frames are reached by frequency steps, while a steady
  // partial, which the merge also reaches by frequency steps down the skirt that the window
  // spreads around it, opens no band, and a partial that starts with an onset does not stay a
  // transient for good. Both spans hold at least the bin count of powers; InvalidArgument
  // otherwise.
  void preProcessOnsets(marlith::structs::BitSet& bins, std::span<const float> power,
                        std::span<const float> prevPower, int inputHop);

  // A band whose mix power has not grown by more than this factor since the previous frame
  // starts no transient: the first frame that holds an onset has energy that the frame before
  // lacked, while steady partials (with slow tremolo or vibrato) change their band's power by
  // far less from one hop to the next.
  static constexpr double kOnsetGrowth = 4.0;
  // The bands flagged by the last preProcess.
  const marlith::structs::BitSet& getFlaggedBands() const { return m_flaggedBands; }

  // The mix power of each band (the sum of `power` over its bins, in double, in bin order), into
  // `bandPowers`, one entry per band. Neither span may be short.
  void bandPowers(std::span<const float> power, std::span<double> bandPowers) const;
  // The same for one band, which must lie within `power`.
  double bandPower(std::span<const float> power, int band) const;
  // A transient's late bands: adds to `bins` every band that the last preProcess did not flag but
  // whose share of `candidates` passes the band rule and whose mix power (from `power`) is more
  // than `growth` times its entry of `baseline`, the power it had before the transient began.
  // Where one hit follows the tail of another, the tail fades while the hit comes in, and the
  // lowest band may never grow fourfold from one hop to the next. Per band, `excusedBins` of its
  // bins (0 to its width; none when the span is empty) are left out of the width that the band
  // rule takes its share of, for bins that hold something other than the transient.
  // InvalidArgument for a short span or a count out of range, before anything changes.
  void joinGrownBands(marlith::structs::BitSet& bins, const marlith::structs::BitSet& candidates,
                      std::span<const float> power, std::span<const double> baseline, double growth,
                      std::span<const int> excusedBins = {}) const;

  int getBandCount() const { return m_bandCount; }
  int getBandStart(int band) const;
  int getBandEnd(int band) const;
  double getThreshold() const { return m_threshold; }

 private:
  void flagBands(marlith::structs::BitSet& bins, const marlith::structs::BitSet* allowedBands);

  std::vector<int> m_bandStart;
  std::vector<int> m_bandEnd;
  marlith::structs::BitSet m_flaggedBands;
  // The bands flagged by the last preProcessOnsets, and the bands open in the current one.
  marlith::structs::BitSet m_onsetBands;
  marlith::structs::BitSet m_openBands;
  // Per band, the input samples since it opened.
  std::vector<long long> m_openSamples;
  double m_threshold;
  int m_binCount;
  int m_bandCount;
};

}  // namespace vrex::fourier::edge
