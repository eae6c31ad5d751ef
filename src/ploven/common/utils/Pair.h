#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "ploven/common/utils/Utils.h"

namespace ploven::common::utils {

// An immutable pair of references, either of which may be absent (null). It never owns its
// elements: a copy refers to the same two objects. Equality, hash and text are null-safe, so
// a pair serves as a key of hashed tables.
template <typename A, typename B>
class Pair final {
 public:
  Pair(const A* first, const B* second) : m_first(first), m_second(second) {}

  const A* first() const { return m_first; }
  const B* second() const { return m_second; }

  Pair clone() const { return Pair(m_first, m_second); }

  bool equals(const Pair& other) const {
    return Utils::equals(m_first, other.m_first) && Utils::equals(m_second, other.m_second);
  }
  bool operator==(const Pair& other) const { return equals(other); }

  int32_t hashCode() const { return Utils::hashCode(m_first) ^ Utils::hashCode(m_second); }

  // "Pair(first,second)", "null" for an absent element.
  std::string toString() const {
    return "Pair(" + Utils::toString(m_first) + "," + Utils::toString(m_second) + ")";
  }

 private:
  const A* m_first;
  const B* m_second;
};

}  // namespace ploven::common::utils

template <typename A, typename B>
struct std::hash<ploven::common::utils::Pair<A, B>> {
  std::size_t operator()(const ploven::common::utils::Pair<A, B>& pair) const noexcept {
    return static_cast<std::size_t>(static_cast<uint32_t>(pair.hashCode()));
  }
};
