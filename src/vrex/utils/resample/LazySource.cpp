/*
 * Holds the address of the owner's source pointer, not a copy of its value, so a source set or
 * replaced after construction is seen by the next call. The owner's field must therefore outlive
 * this object.
 */
#include "vrex/utils/resample/LazySource.h"

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::resample {

namespace {
constexpr int kFormatBits = 16;
}  // namespace

void LazySource::close() {
  if (*m_current != nullptr) {
    (*m_current)->close();
  }
}

ploven::common::AudioStreamFormat LazySource::getAudioFormat() {
  if (*m_current != nullptr) {
    return (*m_current)->getAudioFormat();
  }
  return ploven::common::AudioStreamFormat{m_sampleRate, m_channels, kFormatBits};
}

int32_t LazySource::readSamples(const ploven::common::AudioBlock& out) {
  if (*m_current == nullptr) {
    throw ploven::common::utils::InvalidState("no source before the first process call");
  }
  return (*m_current)->readSamples(out);
}

}  // namespace vrex::utils::resample
