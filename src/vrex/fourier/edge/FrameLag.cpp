#include "vrex/fourier/edge/FrameLag.h"

namespace vrex::fourier::edge {

void FrameLag::advance(int inputHop) {
  m_held = m_current;
  // In the analysis's order of operations, so that the carry is the same double.
  m_current = static_cast<double>(inputHop) - m_nominalInputHop + m_current;
}

}  // namespace vrex::fourier::edge
