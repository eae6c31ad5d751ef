/*
 * Looks up the provider anew at every call and asks it about the stored level, not the caller's.
 */
#include "vrex/pyramid/PyramidLevelLatency.h"

#include "vrex/pyramid/PyramidEngine.h"

namespace vrex::pyramid {

int PyramidLevelLatency::getFourierLatency(int hopSize, int, int) {
  spec::IFourierLatency* provider = m_pyramid->getSpec().getLatency();
  return provider != nullptr ? provider->getFourierLatency(hopSize, m_level, 0) : 0;
}

}  // namespace vrex::pyramid
