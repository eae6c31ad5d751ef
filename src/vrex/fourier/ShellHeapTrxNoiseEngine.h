#pragma once

#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "marlith/math/Cmplx.h"
#include "marlith/struct/BitSet.h"
#include "vrex/fourier/IShellHeapEngine.h"
#include "vrex/fourier/ShellHeapBandCore.h"
#include "vrex/fourier/edge/FrameLag.h"
#include "vrex/fourier/edge/SimpleTransientEngine.h"
#include "vrex/fourier/edge/TransientShift.h"

namespace vrex::fourier {

// The phase engine of a pyramid level at qualities 4 and 5 with transient handling. It keeps
// all of the noise band engine, randomisation included, and:
// - runs the heap merge twice, first recording its decisions (and the transient candidates),
//   then replaying them with the phase arithmetic once it knows which transients have ended;
// - while a bin is transient (after a warm-up of 2 × overlap frames) caps its power at the
//   previous frame's and withholds the excess;
// - when a bin's transient ends, outputs the held-back frame's raw input for that bin instead,
//   raised to give the withheld energy back (at most 2.5 times) and moved by a linear phase so
//   that the transient lands at its stretched time, and restarts the bin's phase from there;
// - from ratio 1.5, releases the frames after that one in the same way while their onset is still
//   near their centre;
// - delays its output by one frame, which it reports as one output hop of latency.
class ShellHeapTrxNoiseEngine final : public IShellHeapEngine {
 public:
  // The gains come from the tables of the quality (3 to 5, else OutOfRange) for this level and
  // ratio. Allocates nothing but the scratch phasor.
  ShellHeapTrxNoiseEngine(double ratio, double frequencyWeight, int fftSize, int overlap, bool randomize,
                          int minAnchorFrames, int level, int quality, double sensitivity);

  // One output hop: the held frame. ArithmeticError for an overlap of 0.
  double getOutputLatency() const override { return m_band.heldFrameLatency(); }
  // Fails with OutOfRange, before anything changes, when the channel count differs from the
  // one the processing info announced.
  void process(int inputHop, std::span<const marlith::math::Cmplx> mix,
               const ploven::common::PlanarView<marlith::math::Cmplx>& channels) override;
  void setProcessingRange(int fromBin, int toBin) override { m_band.setProcessingRange(fromBin, toBin); }
  void startProcessing(const ploven::plugin::IProcessingInfo& info) override;

  // √q for q >= 0 from a bit-pattern guess and one Heron step, in double and narrowed to float:
  // at most 0.078 % above √q, never below it by more than float rounding; 1 gives 1.0001066.
  static float sqrtApprox(float q);

  const ShellHeapBandCore& band() const { return m_band; }
  double getSensitivity() const { return m_sensitivity; }
  // The merge decisions of the last frame: e < binCount is a time step of bin e, e >= binCount
  // a heap pop of bin e − binCount; 2 × binCount entries.
  std::span<const int> getGradientOrder() const { return m_gradientOrder; }
  // The bins that were transient in the last frame.
  const marlith::structs::BitSet& getTransients() const { return m_prevTransient; }
  // Frames left, per bin, before onset limiting may act.
  std::span<const int> getWarmUp() const { return m_warmUp; }

 private:
  // The merge without phase arithmetic: records every decision in the gradient order and marks
  // the bins placed by frequency steps in `candidates`.
  void computeGradient(marlith::structs::BitSet& candidates);
  // Replays the recorded decisions with the time and frequency steps and the rotations.
  void applyGradient(double factor);
  // Step 5 and 6 of the frame: held bins whose transient ended become their raw input again,
  // with the withheld energy given back, and their phases restart from that input.
  void releaseEndedTransients();
  // From ratio 1.5, the frames after a release are released as they came in too, moved to the
  // stretched time, while their onset (one input hop earlier in each) lies near enough to their
  // centre that their window of output would reach ahead of the stretched onset. Through the
  // plain steps such a frame spread a snare's noise burst over its whole window: its low band
  // came out up to 8.6 ms early, or, partly cancelling the release's attack, up to 15 ms late.
  void followReleases(int inputHop);
  // The held frame's `bins` go out as they came in, moved by `shift` samples, and their phases
  // restart from the previous input moved alike: the release of an ended transient and of the
  // frames after it.
  void releaseAsTheyCameIn(const marlith::structs::BitSet& bins, double shift);
  // Whether the frame whose onset lies `offset` samples from its centre is released too.
  bool followsRelease(double offset) const;
  // The mix power that the detector's onset gate compares this frame's with: that of the latest
  // past frame at least a sixteenth of the FFT size of input back (the previous frame unless the
  // input hop is shorter). Against the previous frame alone, an onset entering the window at a
  // short hop never quadruples its band's power from one frame to the next, and a long level at
  // a high ratio saw no transient at all.
  std::span<const float> onsetReference(int inputHop);
  // Keeps this frame's mix power, as the next frame's merge will see it, for the onset gate.
  void keepPower(int inputHop);
  // This frame's transients: the detector's, less the bins that it still flags after their
  // transient was ended here. From ratio 1.5, a transient (its bins flagged now or
  // transient before) lasts until the first frame whose onset (read in this frame, and no later
  // than one input hop on from the last frame's) is at or before its centre, and
  // ends there, so that the released frame, the one before it, holds the onset just after its
  // centre. Released later, with the onset far before the centre, that frame alone carried the
  // attack for ratio x offset of output, and a noise burst came out tens of milliseconds late;
  // released earlier, far after the centre, its move was more than a quarter frame, and the
  // clamped move left the attack early.
  void settleTransients(const marlith::structs::BitSet& flagged, int inputHop);
  // Below ratio 0.5: while the detector still flags some bins of the transient under way, the
  // rest go on too, so that all of its bins end in one frame. Released a frame apart, the bands
  // of one hit came apart: the earlier release held the attack after its centre and the next
  // frame, which carried it on through the plain vocoder before its own centre, spread it over
  // its window of output ahead of its stretched time (a snare's low band 5 to 9 ms early).
  void keepTransientWhole();
  // Whether a transient is kept whole: below ratio 0.5, and above it up to ratio 1, where a hit's
  // upper bands of a level ended a frame before the rest. The later release read its onset over
  // its own bins alone, in a frame that held the onset well before its centre, and the walk back
  // stopped inside the burst (109 samples after the centre, not 247 before it), so the move sent
  // those bins the wrong way: a hi-hat's mid band 4.6 ms early at ratio 0.55.
  bool keepsTransientWhole() const;
  // Below ratio 0.5, in the frame after a release past the warm-up that holds the released
  // onset before its centre, within its window: the bins whose transient ended reproduce this
  // frame's input as it came in, moved so that the onset lands at its stretched time, and their
  // phases go on from there. Left to the plain steps, this frame, which holds most of the attack
  // when the onset came late in the released one, carried it (1 − ratio) times its offset
  // early: a snare's low band up to 5 ms ahead of its upper bands. Whether this frame does,
  // decided before the release ends the warm-up of those bins:
  bool carriesReleasedOnset(int inputHop);
  // and the move, once the merge has set the rotations.
  void carryReleasedOnset(int inputHop);
  // The onset offset, read over its transient bins, of the frame held back for output; computed
  // once a frame.
  double heldOnset();
  // The onset that moves a released frame: the held frame's own, unless from ratio 1.5 it lies
  // more than a thirty-second of the FFT size after the onset tracked for that frame; then the
  // tracked one. Read anew in the held frame, a hi-hat's onset came out up to 300 samples late
  // where a dip of the burst stopped the walk back, and the move left its bands 3 to 6 ms late;
  // the tracked onset is no later than the earlier frames put it, but as a minimum over frames
  // it leans early by a few samples, so it is taken only where the two plainly disagree.
  double onsetForRelease();
  // Above ratio 2, while a transient is under way and the onset gate looks back only to the
  // previous frame: a band that the gate keeps shut joins the transient once its bins pass the
  // band rule and its mix power has grown more than the gate's factor over what it was in the
  // reference of the frame in which the transient began. A kick that followed the previous one's
  // tail by 40 ms never quadrupled its lowest band from one hop to the next, as the tail faded
  // while the kick came in; that band went through the plain vocoder and its attack came out up to
  // 4.8 ms early. Where the gate looks further back, it sees the growth over several hops itself.
  bool joinsGrownBands(int inputHop) const;
  void joinGrownBands(marlith::structs::BitSet& flagged);
  // Below ratio 0.5, in a frame where the gate lets a transient through: a band that it keeps
  // shut joins once its bins pass the band rule and its mix power has grown more than twofold over
  // the gate's reference. The input hop is a quarter to half the window here, so an onset late in
  // one frame lies early in the next, where a kick's low band is already its tone, placed by time
  // steps; a kick 40 ms after the previous one's tail grew its lowest band only 2.3 times in the
  // one frame that showed it, and that band, left to the plain vocoder, came out 3.1 ms early.
  // So does a band that the gate opens but whose candidates miss the band rule, once they pass it
  // over its bins less those that hold the fading tail of what came before, which the merge
  // continued by time steps. A snare 100 ms after a kick had, in the frame that showed its onset,
  // the kick's 50 Hz tail in the lowest band of the frame before and not in its own: the merge
  // continued the tail's 15 to 17 bins, and 169 or 170 of the band's 186 bins were candidates where
  // 171 were needed; that band went through the plain vocoder and came out 8 to 10 ms early.
  bool joinsAccompanyingBands() const;
  void joinAccompanyingBands(marlith::structs::BitSet& flagged, std::span<const float> reference);
  // The bins of `band` that the merge continued by time steps while their power fell below half the
  // previous frame's.
  int fadingTimeSteps(int band);
  // Keeps, per band, the mix power of the reference the gate used in the frame where the
  // transient under way began.
  void keepBandBaseline(std::span<const float> reference);
  // The analysis window's length within the frame.
  static int windowLengthOf(int fftSize, int quality);
  // Caps the power of transient bins (after the warm-up) at their previous frame's.
  void limitOnsets(const ploven::common::PlanarView<marlith::math::Cmplx>& channels,
                   const marlith::structs::BitSet& transients);

  ShellHeapBandCore m_band;
  double m_sensitivity;
  int m_windowLength;
  marlith::math::Cmplx m_scratchPhasor;
  std::unique_ptr<edge::SimpleTransientEngine> m_transientEngine;
  std::unique_ptr<edge::TransientShift> m_shift;
  // Per bin, the phasor that moves a released bin's transient to its stretched time.
  std::vector<marlith::math::Cmplx> m_releaseMove;
  int m_channels = 0;
  std::vector<int> m_gradientOrder;
  // The steps of the last merge: bins placed by time steps, and (from, to) of each frequency step.
  std::vector<int> m_timeSteps;
  std::vector<int> m_frequencySteps;
  int m_timeStepCount = 0;
  int m_frequencyStepCount = 0;
  // The last frames' mix powers (binCount each, a ring, newest at m_pastNewest) and the input
  // hop that led to each; m_pastCount of them are kept so far.
  std::vector<float> m_pastPower;
  std::vector<int> m_pastHop;
  int m_pastFrames = 0;
  int m_pastNewest = 0;
  int m_pastCount = 0;
  int m_onsetLag = 0;
  // Samples below the onset level in a row that end the walk back to a transient's onset.
  int m_onsetQuietRun = 1;
  double m_heldOnset = 0.0;
  bool m_heldOnsetKnown = false;
  // From ratio 1.5, the onset of the transient under way in the last frame, and whether one is
  // under way.
  double m_trackedOnset = 0.0;
  bool m_tracked = false;
  // The onset tracked for the frame now held back, and whether one was.
  double m_heldTrackedOnset = 0.0;
  bool m_heldTracked = false;
  // This frame's candidates before the band rule (for joinGrownBands and joinAccompanyingBands),
  // and per band the mix power before the transient under way began (for joinGrownBands).
  marlith::structs::BitSet m_candidates;
  std::vector<double> m_bandBaseline;
  // Per band, the mix power of the gate's reference in this frame and the bins of a fading tail
  // (for joinAccompanyingBands).
  std::vector<double> m_referencePowers;
  std::vector<int> m_fadingSteps;
  // The previous frame's normalised mix, before rotation.
  std::vector<marlith::math::Cmplx> m_prevIn;
  std::vector<int> m_warmUp;
  marlith::structs::BitSet m_transients;
  // Bins whose transient ended here while the detector still flags them.
  marlith::structs::BitSet m_settled;
  marlith::structs::BitSet m_prevTransient;
  marlith::structs::BitSet m_transientEnded;
  // The bins released in the last frame, and the onset's offset from the centre of the frame
  // now held back.
  marlith::structs::BitSet m_followed;
  double m_followOnset = 0.0;
  // Where this frame's and the held frame's input centres lie against their output centres.
  std::optional<edge::FrameLag> m_frameLag;
  // Per channel and bin (channel after channel): power after limiting in the previous frame,
  // and power withheld since the bin's transient began.
  std::vector<float> m_lastPower;
  std::vector<float> m_withheldEnergy;
  // The previous call's processed channels, waiting to be output, and the previous frame's
  // channels exactly as they came in (both normalised).
  std::vector<marlith::math::Cmplx> m_heldFrame;
  std::vector<marlith::math::Cmplx> m_inputCopy;
};

}  // namespace vrex::fourier
