#pragma once

#include <cstddef>
#include <cstdint>

#include "veltra/callback/AudioCallback.h"
#include "veltra/callback/CAudioCallback.h"

namespace veltra::callback {

// Calls the host's C callback for interleaved frames and splits them into the chain's planar
// block. The interleaved scratch buffer comes from the C allocator, grows only when a read asks
// for more frames than before, and is freed by close() or with the wrapper.
class CAudioCallbackWrapper final : public AudioCallback {
 public:
  // The C allocator pair; replaceable so that a failing allocation can be exercised.
  struct Allocator {
    void* (*allocate)(std::size_t bytes);
    void (*release)(void* memory);
  };
  static Allocator cAllocator();

  explicit CAudioCallbackWrapper(int32_t channels, Allocator allocator = cAllocator());
  ~CAudioCallbackWrapper() override;
  CAudioCallbackWrapper(const CAudioCallbackWrapper&) = delete;
  CAudioCallbackWrapper& operator=(const CAudioCallbackWrapper&) = delete;

  void setCallback(CAudioCallback callback) { m_callback = callback; }
  CAudioCallback callback() const { return m_callback; }
  int32_t channels() const { return m_channels; }
  // Frames the scratch buffer holds; 0 while there is none.
  int32_t capacity() const { return m_capacity; }

  int32_t read(const ploven::common::AudioBlock& buffers, int32_t frames) override;

  // Grows the scratch buffer to hold at least `frames` frames now, so that reads up to that
  // length never allocate while processing.
  void reserve(int32_t frames);

  // Frees the scratch buffer; the next read allocates again.
  void close();

 private:
  void ensureCapacity(int32_t frames);

  CAudioCallback m_callback = nullptr;
  float* m_scratch = nullptr;
  int32_t m_channels;
  int32_t m_capacity = 0;
  Allocator m_allocator;
};

}  // namespace veltra::callback
