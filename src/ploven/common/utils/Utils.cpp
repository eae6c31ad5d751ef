/*
 * Filters text one char at a time: "a1-2" gives "12", and text without digits gives an empty
 * string.
 */
#include "ploven/common/utils/Utils.h"

namespace ploven::common::utils {

std::string Utils::keepDigitsOnly(std::string_view text) {
  std::string digits;
  for (const char c : text) {
    if (c >= '0' && c <= '9') {
      digits += c;
    }
  }
  return digits;
}

}  // namespace ploven::common::utils
