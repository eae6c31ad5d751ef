#include "veltra/callback/CAudioCallbackWrapper.h"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>
#include <string>

#include "ploven/common/utils/Exceptions.h"
#include "veltra.h"
#include "veltra/callback/FloatEnvironment.h"

namespace veltra::callback {

using ploven::common::utils::InvalidArgument;
using ploven::common::utils::NullReference;
using ploven::common::utils::OutOfRange;

namespace {

// A host sample as the chain may take it: a non-finite sample (NaN or an infinity) becomes 0 and
// a finite one beyond the bound the bound of its sign. One non-finite or huge sample would
// otherwise turn the engine's stored phases and powers non-finite for the rest of the stream.
// Samples within the bound, -0.0 included, pass bit for bit.
// Written as selects, without branches: x - x is 0 for every finite x and NaN otherwise.
float admit(float sample) {
  constexpr float bound = VELTRA_INPUT_BOUND;
  float x = sample > bound ? bound : sample;
  x = x < -bound ? -bound : x;
  return sample - sample == 0.0f ? x : 0.0f;
}

}  // namespace

CAudioCallbackWrapper::Allocator CAudioCallbackWrapper::cAllocator() { return {std::malloc, std::free}; }

CAudioCallbackWrapper::CAudioCallbackWrapper(int32_t channels, Allocator allocator)
    : m_channels(channels), m_allocator(allocator) {
  if (channels < 1) {
    throw InvalidArgument("channel count must be at least 1: " + std::to_string(channels));
  }
}

CAudioCallbackWrapper::~CAudioCallbackWrapper() { close(); }

void CAudioCallbackWrapper::close() {
  if (m_scratch != nullptr) {
    m_allocator.release(m_scratch);
  }
  m_scratch = nullptr;
  m_capacity = 0;
}

void CAudioCallbackWrapper::ensureCapacity(int32_t frames) {
  if (m_scratch != nullptr && frames <= m_capacity) {
    return;
  }
  // Release first: after a failed allocation the wrapper holds nothing, and the next read
  // tries again from scratch.
  close();
  const std::size_t perFrame = static_cast<std::size_t>(m_channels) * sizeof(float);
  if (static_cast<std::size_t>(frames) > std::numeric_limits<std::size_t>::max() / perFrame) {
    throw std::bad_alloc();
  }
  std::size_t bytes = static_cast<std::size_t>(frames) * perFrame;
  if (bytes == 0) {
    bytes = 1;  // a read of 0 frames still hands the callback a valid pointer
  }
  void* memory = m_allocator.allocate(bytes);
  if (memory == nullptr) {
    throw std::bad_alloc();
  }
  m_scratch = static_cast<float*>(memory);
  m_capacity = frames;
}

void CAudioCallbackWrapper::reserve(int32_t frames) {
  if (frames < 0) {
    throw InvalidArgument("negative scratch length: " + std::to_string(frames));
  }
  ensureCapacity(frames);
}

int32_t CAudioCallbackWrapper::read(const ploven::common::AudioBlock& buffers, int32_t frames) {
  if (frames < 0 || frames > buffers.frames()) {
    throw OutOfRange("frames wanted " + std::to_string(frames) + " outside the block of " +
                     std::to_string(buffers.frames()) + " frames");
  }
  if (buffers.channels() < m_channels) {
    throw OutOfRange("block of " + std::to_string(buffers.channels()) + " channels for a stream of " +
                     std::to_string(m_channels));
  }
  if (m_callback == nullptr) {
    throw NullReference("no input callback");
  }
  ensureCapacity(frames);
  int32_t delivered = 0;
  {
    const FloatEnvironment::HostScope hostEnvironment;
    delivered = m_callback(m_scratch, frames);
  }
  if (delivered > frames) {
    // Frames past the request would lie beyond what the callback was allowed to write.
    throw OutOfRange("input callback returned " + std::to_string(delivered) + " frames, " + std::to_string(frames) +
                     " wanted");
  }
  for (int32_t c = 0; c < m_channels; ++c) {
    float* channel = buffers[c].data();
    const float* in = m_scratch + c;
    for (int32_t i = 0; i < delivered; ++i) {
      channel[i] = admit(in[static_cast<std::size_t>(i) * static_cast<std::size_t>(m_channels)]);
    }
  }
  return delivered;
}

}  // namespace veltra::callback
