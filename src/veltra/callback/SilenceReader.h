#pragma once

#include <atomic>
#include <cstdint>

#include "veltra/callback/AudioCallback.h"

namespace veltra::callback {

// Feeds the engine silence while it is primed for real time, and counts the frames it
// delivered. It never ends the input: every read is full.
class SilenceReader final : public AudioCallback {
 public:
  SilenceReader() = default;

  // Ignores `frames`: the whole block is filled, as the source always asks for all of it.
  int32_t read(const ploven::common::AudioBlock& buffers, int32_t frames) override;

  // Frames delivered so far.
  int32_t counter() const { return m_counter.load(); }

 private:
  std::atomic<int32_t> m_counter{0};
};

}  // namespace veltra::callback
