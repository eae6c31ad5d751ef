#pragma once

#include <bit>
#include <concepts>
#include <cstdint>
#include <functional>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>

namespace ploven::common::utils {

// Null-safe helpers over references that may be absent (null pointers), and a digit filter.
// An element type's own equality is its operator==; a type without one is an identity type
// whose objects equal only themselves.
class Utils final {
 public:
  Utils() = delete;

  // Two absent elements are equal, an absent and a present one are not.
  template <typename T>
  static bool equals(const T* a, const T* b) {
    if (a == b) {
      return true;
    }
    if (a == nullptr || b == nullptr) {
      return false;
    }
    if constexpr (std::equality_comparable<T>) {
      return *a == *b;
    } else {
      return false;
    }
  }

  // 0 for an absent element, else the element's own hash folded to 32 bits.
  template <typename T>
  static int32_t hashCode(const T* a) {
    if (a == nullptr) {
      return 0;
    }
    if constexpr (requires { { a->hashCode() } -> std::convertible_to<int32_t>; }) {
      return static_cast<int32_t>(a->hashCode());
    } else if constexpr (requires { std::hash<T>{}(*a); }) {
      return fold(std::hash<T>{}(*a));
    } else {
      static_assert(!std::equality_comparable<T>, "a type with its own equality needs its own hash");
      return fold(std::hash<const T*>{}(a));
    }
  }

  // "null" for an absent element, else the element's text form.
  template <typename T>
  static std::string toString(const T* a) {
    if (a == nullptr) {
      return "null";
    }
    if constexpr (requires { { a->toString() } -> std::convertible_to<std::string>; }) {
      return std::string(a->toString());
    } else if constexpr (requires(std::ostream& os) { os << *a; }) {
      std::ostringstream out;
      out << *a;
      return out.str();
    } else {
      std::ostringstream out;
      out << '@' << static_cast<const void*>(a);
      return out.str();
    }
  }

  // The characters '0' to '9' of the text, in their order.
  static std::string keepDigitsOnly(std::string_view text);

 private:
  static int32_t fold(std::size_t h) {
    const auto wide = static_cast<uint64_t>(h);
    return std::bit_cast<int32_t>(static_cast<uint32_t>(wide ^ (wide >> 32)));
  }
};

}  // namespace ploven::common::utils
