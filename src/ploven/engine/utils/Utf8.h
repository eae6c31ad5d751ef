#pragma once

#include <cstdint>
#include <string>

namespace ploven::engine::utils {

// UTF-8, the form in which the framework holds text.
class Utf8 final {
 public:
  Utf8() = delete;
  // Appends the encoding of one code point (0 to 0x10FFFF).
  static void append(std::string& out, int32_t code);
};

}  // namespace ploven::engine::utils
