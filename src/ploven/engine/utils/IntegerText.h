#pragma once

#include <cstdint>
#include <string>

namespace ploven::engine::utils {

// Strict decimal integers: an optional sign and decimal digits only, nothing around them.
class IntegerText final {
 public:
  IntegerText() = delete;
  // NumberFormat ("For input string: ...") for any other text or a value outside [min, max].
  static int64_t parse(const std::string& text, int64_t min, int64_t max);
  static int32_t parseInt32(const std::string& text);
};

}  // namespace ploven::engine::utils
