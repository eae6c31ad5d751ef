#include "vrex/stft/WindowSpec.h"

#include <bit>
#include <cmath>

#include "ploven/common/reflect/NumberText.h"

namespace vrex::stft {

namespace {

// The float's IEEE pattern with every NaN folded onto the one quiet NaN, so that all NaN
// shrinks meet in one cache entry.
uint32_t shrinkBits(float shrink) {
  if (std::isnan(shrink)) {
    return 0x7fc00000u;
  }
  return std::bit_cast<uint32_t>(shrink);
}

}  // namespace

bool WindowSpec::equals(const WindowSpec& other) const {
  if (this == &other) {
    return true;
  }
  return m_energyCorrection == other.m_energyCorrection && shrinkBits(m_shrink) == shrinkBits(other.m_shrink) &&
         m_size == other.m_size;
}

int32_t WindowSpec::hashCode() const {
  // Wrapping 32-bit arithmetic, done unsigned to keep it defined.
  uint32_t h = 31u + (m_energyCorrection ? 1231u : 1237u);
  h = 31u * h + shrinkBits(m_shrink);
  h = 31u * h + static_cast<uint32_t>(m_size);
  return static_cast<int32_t>(h);
}

std::string WindowSpec::toString() const {
  return "WindowSpec [size=" + std::to_string(m_size) +
         ", shrink=" + ploven::common::reflect::NumberText::ofFloat(m_shrink) +
         ", energyCorrection=" + (m_energyCorrection ? "true" : "false") + "]";
}

}  // namespace vrex::stft
