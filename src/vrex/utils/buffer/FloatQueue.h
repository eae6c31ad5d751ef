#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace vrex::utils::buffer {

// A fixed-capacity first-in-first-out ring of floats with bulk push and pop. A push or pop
// that does not fit fails and leaves the queue as it was.
class FloatQueue final {
 public:
  // capacity must be >= 0.
  explicit FloatQueue(int32_t capacity);

  // Appends source[0, count); "Buffer overflow" when the floats do not fit.
  void pushArray(std::span<const float> source, int32_t count);
  // Removes the oldest count floats into destination[offset, offset + count);
  // "Buffer underflow" when fewer are held.
  void popArray(std::span<float> destination, int32_t offset, int32_t count);

  int32_t size() const { return m_size; }
  int32_t capacity() const { return m_capacity; }
  std::string toString() const;

 private:
  int32_t m_capacity;
  std::vector<float> m_data;
  int32_t m_head = 0;
  int32_t m_tail = 0;
  int32_t m_size = 0;
};

}  // namespace vrex::utils::buffer
