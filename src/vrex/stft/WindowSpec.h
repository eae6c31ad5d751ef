#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace vrex::stft {

// Key of the process-wide window cache: one shared array per distinct (shrink, size, flag).
// Shrinks compare by bit pattern, so +0.0 and -0.0 are different keys and all NaNs are one.
class WindowSpec final {
 public:
  WindowSpec(float shrink, int size, bool energyCorrection)
      : m_shrink(shrink), m_size(size), m_energyCorrection(energyCorrection) {}

  float getShrink() const { return m_shrink; }
  int getSize() const { return m_size; }
  bool isEnergyCorrection() const { return m_energyCorrection; }

  bool equals(const WindowSpec& other) const;
  // An absent key is never equal.
  bool equals(const WindowSpec* other) const { return other != nullptr && equals(*other); }
  bool operator==(const WindowSpec& other) const { return equals(other); }

  int32_t hashCode() const;
  // "WindowSpec [size=4096, shrink=1.0, energyCorrection=true]".
  std::string toString() const;

 private:
  float m_shrink;
  int m_size;
  bool m_energyCorrection;
};

}  // namespace vrex::stft

template <>
struct std::hash<vrex::stft::WindowSpec> {
  std::size_t operator()(const vrex::stft::WindowSpec& spec) const noexcept {
    return static_cast<std::size_t>(static_cast<uint32_t>(spec.hashCode()));
  }
};
