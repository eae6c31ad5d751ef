/*
 * Parses signed decimal text in one pass, checking for int64 overflow before each step and for the
 * caller's range at the end.
 */
#include "ploven/engine/utils/IntegerText.h"

#include <limits>

#include "ploven/common/utils/Exceptions.h"

namespace ploven::engine::utils {

namespace {

[[noreturn]] void badNumber(const std::string& text) {
  throw common::utils::NumberFormat("For input string: \"" + text + "\"");
}

}  // namespace

int64_t IntegerText::parse(const std::string& text, int64_t min, int64_t max) {
  std::size_t i = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
    negative = text[0] == '-';
    i = 1;
  }
  // Catches both empty text and a sign on its own.
  if (i == text.size()) {
    badNumber(text);
  }
  // Accumulated negatively so that the minimum itself fits.
  int64_t value = 0;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') {
      badNumber(text);
    }
    const int digit = c - '0';
    // Tests before multiplying, as signed overflow is undefined. With value at
    // -922337203685477580, digit 8 still fits and reaches the minimum exactly, while digit 9 is
    // refused.
    if (value < (std::numeric_limits<int64_t>::min() + digit) / 10) {
      badNumber(text);
    }
    value = value * 10 - digit;
  }
  if (!negative) {
    // The minimum has no positive counterpart in int64, so unsigned 9223372036854775808 must fail
    // before the negation.
    if (value == std::numeric_limits<int64_t>::min()) {
      badNumber(text);
    }
    value = -value;
  }
  if (value < min || value > max) {
    badNumber(text);
  }
  return value;
}

int32_t IntegerText::parseInt32(const std::string& text) {
  return static_cast<int32_t>(parse(text, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace ploven::engine::utils
