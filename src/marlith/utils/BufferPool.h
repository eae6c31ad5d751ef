#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace marlith::utils {

// Free lists of float buffers keyed by exact length, owned by one component and used by one
// thread at a time (no locks). With the real-time flag on, a new length starts with buffers
// ready for it and for its two neighbouring lengths, so steady-state processing that takes
// buffers and gives them back allocates nothing.
class BufferPool final {
 public:
  // A buffer length used as the key of the free lists.
  class IntRef final {
   public:
    explicit IntRef(int32_t value = 0) : value(value) {}
    bool operator==(const IntRef& other) const { return value == other.value; }
    int32_t hashCode() const { return static_cast<int32_t>(31u + static_cast<uint32_t>(value)); }
    std::string toString() const;

    int32_t value;
  };

  // Buffers of one length: taken from the front, given back at the end. A ring of slots, so
  // taking and giving back move buffers and allocate nothing until the list outgrows its
  // slots.
  class FreeList final {
   public:
    FreeList() = default;
    FreeList(const FreeList&) = delete;
    FreeList& operator=(const FreeList&) = delete;
    FreeList(FreeList&&) noexcept = default;
    FreeList& operator=(FreeList&&) noexcept = default;

    std::size_t size() const { return m_count; }
    bool empty() const { return m_count == 0; }
    // Removes and returns the first buffer; the list must not be empty.
    std::vector<float> removeFirst();
    // Gives a buffer back at the end of the list.
    void add(std::vector<float> buffer);

   private:
    std::vector<std::vector<float>> m_slots;
    std::size_t m_head = 0;
    std::size_t m_count = 0;
  };

  // Buffers that a new list holds from the start while the real-time flag is on.
  static constexpr int kInitialBuffers = 6;

  BufferPool() = default;
  BufferPool(const BufferPool&) = delete;
  BufferPool& operator=(const BufferPool&) = delete;

  // The list for exactly `size`, created when absent (with its neighbours size - 1 and
  // size + 1 while the real-time flag is on). The list lives as long as the pool.
  FreeList& getFreeList(int32_t size);

  // A new list: kInitialBuffers zeroed buffers of `size` with the flag on, else empty.
  static FreeList initialList(int32_t size);
  // The list's first buffer, or a new zeroed one when the list is empty. A buffer of another
  // length is an invalid-state error.
  static std::vector<float> removeOrCreate(FreeList& list, int32_t size);

  // Number of lengths that have a list.
  std::size_t listCount() const { return m_lists.size(); }
  bool hasList(int32_t size) const { return m_lists.contains(IntRef(size)); }

 private:
  struct IntRefHash {
    std::size_t operator()(const IntRef& ref) const noexcept {
      return static_cast<std::size_t>(static_cast<uint32_t>(ref.hashCode()));
    }
  };

  static std::vector<float> newBuffer(int32_t size);

  // Node-based, so a list keeps its address while other lengths are added.
  std::unordered_map<IntRef, FreeList, IntRefHash> m_lists;
  IntRef m_probe;
};

}  // namespace marlith::utils
