#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "marlith/struct/BitSet.h"
#include "vrex/fourier/IShellHeapEngine.h"
#include "vrex/fourier/ShellHeapBandCore.h"
#include "vrex/fourier/edge/FrameLag.h"
#include "vrex/fourier/edge/TransientEngine.h"
#include "vrex/fourier/edge/TransientShift.h"

namespace vrex::fourier {

// The phase engine of a quality-3 pyramid level with transient handling. It is the noise band
// engine without randomisation, plus: bins with power in the mix that are placed by frequency
// steps are transient candidates of a two-frame detector, whose bands start a transient only
// when their mix power grows sharply; confirmed transient bins (above ratio 2, followed until
// the onset is past the frame centre and out of reach) keep their analysis phase, moved by a
// linear phase so that the transient lands at its stretched time; and the output runs one frame
// late, so that when a transient is confirmed the frame before it (output in this call) can
// carry the transient to its stretched time as well, released as it came in, or, where it
// cannot reach that time, be kept from being louder than the one before it (pre-echo), while
// the transient frame itself is raised by 1.414. A band flagged in one frame alone, which the detector never confirms, is
// carried by the next frame where its onset reaches into it, or else released in the held frame.
// Below ratio 0.5 the frame after a transient frame, which still holds the onset, reproduces its
// input moved to the stretched time as well.
class ShellHeapTrNoiseEngine final : public IShellHeapEngine {
 public:
  // The gains always come from the quality-3 tables, and nothing is randomised, whatever
  // `randomize` and `quality` say. Allocates nothing.
  ShellHeapTrNoiseEngine(double ratio, double frequencyWeight, int fftSize, int overlap, bool randomize, int level,
                         int quality, double sensitivity);

  // One output hop: the held frame. ArithmeticError for an overlap of 0.
  double getOutputLatency() const override { return m_band.heldFrameLatency(); }
  // Fails with OutOfRange, before anything changes, when the channel count differs from the
  // one the processing info announced.
  void process(int inputHop, std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& channels) override;
  void setProcessingRange(int fromBin, int toBin) override { m_band.setProcessingRange(fromBin, toBin); }
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;

  const ShellHeapBandCore& band() const { return m_band; }
  double getSensitivity() const { return m_sensitivity; }
  // The bins that were transient in the last frame; null before startProcessing.
  const marlith::structs::BitSet* getTransients() const;

 private:
  // The held frame's transient bins as they came in, moved by `shift` samples.
  void releaseHeldTransient(const marlith::structs::BitSet& transients, double shift);
  // The turn that takes held bin `bin` from its rotation to its analysis phase moved by `shift`
  // samples; none when the rotation has no size.
  std::optional<marlith::math::Cmplx> heldTurn(int bin, double shift) const;
  // Bins flagged in the previous frame alone (the detector's lone flags) hold a transient that
  // was never confirmed; its bins went through the plain steps and spread ahead of the onset.
  // When the onset reaches well into this frame, this frame carries it as a confirmed transient
  // (returns true), and the held frame is released with it as usual; otherwise only the held
  // frame holds it, and is released there, moved to the stretched time where it can reach it.
  // Keeps this frame's normalised mix for the next frame.
  bool takeLoneFlags(const marlith::structs::BitSet& lone, int inputHop);
  // The held frame's lone bins as they came in, moved by `shift`; the previous output follows
  // them, and this frame's phases are stepped again from it.
  void releaseLoneHeld(const marlith::structs::BitSet& lone, double shift);
  // This frame's transients: the detector's confirmed bins and, above ratio 2, the transient
  // under way (the bins transient in the previous frame) for as long as its onset is after this
  // frame's centre, or before it but still within reach of the stretched time. The detector
  // stops confirming while the onset is still well after the centre; the last frame that carried
  // it then needed a move beyond the quarter-frame clamp, and the attack came out early.
  // Followed on past the centre, the frames that can hold the onset at its stretched time all
  // do. Returns the onset's offset when the transient under way goes on, which is then this
  // frame's onset too.
  // Lone flags that this frame carries join the confirmed bins.
  std::optional<double> settleTransients(const marlith::structs::BitSet& confirmed,
                                         const marlith::structs::BitSet* lone);
  // Above ratio 1 and up to 2: while the detector still confirms some bins of the transient under
  // way, the rest go on too, so that all of its bins end in one frame. A snare whose low band the
  // detector dropped a frame before its mid band, in the frame that held the onset just before its
  // centre, had its tone go through the plain steps there and its mid band's onset read alone,
  // early: the low band came out 3.4 ms early at ratio 1.75.
  void keepTransientWhole();
  // Above ratio 2, while a transient is under way: a band that the onset gate keeps shut joins it
  // once its candidates pass the band rule and its mix power has grown more than the gate's factor
  // over its power before the frame in which the transient began. A kick that followed the previous
  // one's tail by 40 ms never quadrupled its lowest band from one hop to the next, as the tail
  // faded while the kick came in; that band went through the plain steps and its attack came out
  // 9.4 ms late at ratio 3.25. The gate itself looks back one frame only. Bands join only while the
  // detector still confirms some of the transient, so that they cannot keep it under way alone.
  bool joinsGrownBands() const;
  void joinGrownBands(marlith::structs::BitSet& confirmed);
  // Keeps, per band, the mix power of the frame before the one in which a transient begins.
  void keepBandBaseline();

  // Below ratio 0.5, in the frame after a transient frame past the stream's start, while that
  // frame's onset, one input hop on, lies before this frame's centre, within its window and within
  // reach of its stretched time (no clamp applies to the move): the transient bins that this frame
  // does not carry on reproduce its input as it came in, moved so that the onset lands at its
  // stretched time, and their phases go on from there. Left to the plain steps, this frame, which
  // holds most of the attack when the onset came late in the transient frame, spread it over its
  // window of output ahead of its stretched time: a snare's low band 1 to 4 ms early.
  void carryOnset(int inputHop);

  // Below ratio 0.5, when this frame carries the held frame's lone flags alone past the stream's
  // start and the held frame had transient bins too: both are one hit, read in one frame, and
  // where the lone bins put its onset earlier, that onset holds (see earlierOnset). The held
  // frame's transient bins are released moved to its stretched time, where they can reach it, and
  // the frames after go on from that onset. A snare's mid band, read after a dip of the burst,
  // went out 11 ms early.
  void alignHeldOnset();

  // Below ratio 0.5, whether this frame carries lone flags with none of its own bins confirmed.
  // The transient is then the held frame's alone, and so is its onset: the held frame read it
  // well inside its window, while this frame, whose start it lies near, reads it where the
  // divided-out window is at its floor, and late (by 53 of 1024 samples on a pattern's snare).
  bool carriesLoneAlone(bool loneCarried, const marlith::structs::BitSet& confirmed) const;
  // The move of this frame's transient bins for an onset at `offset`: within the clamps, except
  // for a lone transient carried alone whose held frame is released at its stretched time
  // (`meetsHeldRelease`). Both frames reproduce that transient as it came in, and a copy held
  // back by the quarter-frame clamp landed early of the held frame's by the part of the move that
  // it cut: at 48 kHz ratio 0.27, 2.9 ms, about half a period of a snare's 190 Hz tone, so that
  // the two cancelled and the low band came out 8.8 ms late. The onset itself stays well inside
  // the frame; what wraps is the frame's far end, weighted by both windows by at most
  // sin⁴(π × move / 2 frames): -24 dB for the largest such move, a third of a frame, against
  // -33 dB at the clamp.
  double transientMove(double offset, bool meetsHeldRelease) const;
  // Below ratio 1, the onset of a transient whose onset the held frame read already, as the lone
  // flags that this frame carries (`loneCarried`) or the previous frame's transient going on:
  // `read`, this frame's own, or that earlier read one input hop on where `read` lies more than a
  // quiet run later. This frame sees the onset an input hop, more than a quarter frame, nearer the
  // start of its window, which weakens the start of a burst there, and the walk back stopped inside
  // the burst; the frame and the held frame released with it then moved the attack by that late
  // onset, ahead of its stretched time: a hi-hat's mid band 6.7 ms early at ratios 0.26 and 0.52, a
  // snare's high band 3.2 ms at 0.68. A walk back can stop inside a burst, not before it starts.
  double earlierOnset(double read, bool loneCarried, int inputHop) const;

  // Frames processed before the first one that may carry an onset on.
  static constexpr int kWarmUpFrames = 3;

  ShellHeapBandCore m_band;
  double m_sensitivity;
  std::unique_ptr<edge::TransientEngine> m_transientEngine;
  std::unique_ptr<edge::TransientShift> m_shift;
  // Where this frame's and the held frame's input centres lie against their output centres.
  std::optional<edge::FrameLag> m_frameLag;
  int m_channels = 0;
  // The previous call's processed channels (normalised form), channel after channel.
  std::vector<marlith::math::Cmplx> m_heldFrame;
  // Magnitude estimate, after limiting, of the frame that the previous call output.
  std::vector<float> m_heldMagnitude;
  // The rotation that the held frame's bins were given.
  std::vector<marlith::math::Cmplx> m_heldRotation;
  // Samples below the onset level in a row that end the walk back to a transient's onset.
  int m_onsetQuietRun = 1;
  // This frame's transient bins, and the last frame's.
  marlith::structs::BitSet m_transients;
  marlith::structs::BitSet m_prevTransient;
  // The previous frame's normalised mix: the held frame's input.
  std::vector<marlith::math::Cmplx> m_prevMix;
  // The onset offset of the last frame with transient bins, and the frames processed (up to
  // kWarmUpFrames).
  double m_onset = 0.0;
  int m_frames = 0;
  // Where the held frame read the onset of the lone flags that this frame carries, in its own frame.
  double m_loneOnset = 0.0;
  // This frame's candidates before the detector's rules, while bands may join (joinGrownBands).
  marlith::structs::BitSet m_candidates;
  // Per band, the mix power before the transient under way began.
  std::vector<double> m_bandBaseline;
};

}  // namespace vrex::fourier
