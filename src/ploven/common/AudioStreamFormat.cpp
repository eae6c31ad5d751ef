/*
 * Formats a stream description as text; with default stream precision a rate of 44100.0 prints as
 * 44100.
 */
#include "ploven/common/AudioStreamFormat.h"

#include <sstream>

namespace ploven::common {

std::string AudioStreamFormat::toString() const {
  std::ostringstream out;
  out << "AudioStreamFormat [sampleRate=" << sampleRate << ", channels=" << channels
      << ", bitsPerSample=" << bitsPerSample << "]";
  return out.str();
}

}  // namespace ploven::common
