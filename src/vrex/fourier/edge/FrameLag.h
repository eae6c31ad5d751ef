#pragma once

namespace vrex::fourier::edge {

// How far a frame's input centre lies after the input time that its output centre stands for.
// The output hop is fixed and the input hop is rounded, with the rounding carried from frame to
// frame (as the analysis carries it), so the input centres stray up to half a sample either side
// of output centre / ratio. A frame that reproduces its input, moved, lands an onset at
// ratio × (offset + lag) from its output centre, the onset's own stretched time; moved by the
// offset alone, consecutive frames put their copies of one click ratio × hop − output hop apart.
class FrameLag final {
 public:
  // For an output hop that stands for `nominalInputHop` samples of input (output hop / ratio).
  explicit FrameLag(double nominalInputHop) : m_nominalInputHop(nominalInputHop) {}

  // The next frame, `inputHop` samples of input after the last; the last frame's lag becomes the
  // held frame's.
  void advance(int inputHop);
  // The lag of the frame last advanced to.
  double current() const { return m_current; }
  // The lag of the frame before it.
  double held() const { return m_held; }

 private:
  double m_nominalInputHop;
  double m_current = 0.0;
  double m_held = 0.0;
};

}  // namespace vrex::fourier::edge
