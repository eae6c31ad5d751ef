#pragma once

#include "vrex/spec/IFourierLatency.h"

namespace vrex::pyramid {

class PyramidEngine;

// The spectral latency of one pyramid level: each level's engine asks its own spec, and this
// answers with the top spec's provider for that level.
class PyramidLevelLatency final : public spec::IFourierLatency {
 public:
  // The pyramid is borrowed and outlives this adapter (it owns it).
  PyramidLevelLatency(PyramidEngine& pyramid, int level) : m_pyramid(&pyramid), m_level(level) {}

  // The provider's latency at `hopSize` for this level; 0 without a provider. The level and
  // third arguments of the caller are ignored.
  int getFourierLatency(int hopSize, int ignoredLevel, int ignored) override;

  int getLevel() const { return m_level; }

 private:
  PyramidEngine* m_pyramid;
  int m_level;
};

}  // namespace vrex::pyramid
