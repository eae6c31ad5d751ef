/*
 * Writes a floating-point number with the fewest digits that read back as the same value. format
 * answers NaN and infinities itself and gets scientific text from to_chars for the rest; layout
 * then splits that into sign, digits and exponent and rearranges them.
 */
#include "ploven/common/reflect/NumberText.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <string_view>

namespace ploven::common::reflect {

namespace {

// `scientific` is the shortest round-trip text in the form [-]d[.ddd]e(+|-)xx.
std::string layout(std::string_view scientific, double magnitude) {
  std::string out;
  // The sign comes from the text, so negative zero keeps it and gives -0.0.
  if (!scientific.empty() && scientific.front() == '-') {
    out.push_back('-');
    scientific.remove_prefix(1);
  }
  const std::size_t e = scientific.find('e');
  std::string digits;
  for (char c : scientific.substr(0, e)) {
    if (c != '.') {
      digits.push_back(c);
    }
  }
  const int exponent = std::atoi(std::string(scientific.substr(e + 1)).c_str());
  // Trailing zeros of the significand are not significant (to_chars does not emit them, but
  // a zero value is "0e+00").
  while (digits.size() > 1 && digits.back() == '0') {
    digits.pop_back();
  }
  // Plain notation runs from 0.001 up to, but not including, 10000000, which prints as 1.0E7.
  if (magnitude == 0.0 || (magnitude >= 1e-3 && magnitude < 1e7)) {
    if (exponent >= 0) {
      const std::size_t intDigits = static_cast<std::size_t>(exponent) + 1;
      if (digits.size() <= intDigits) {
        out += digits;
        // 1.2e+03 has digits 12 and intDigits 4, so two zeros are added: 1200.0.
        out.append(intDigits - digits.size(), '0');
        out += ".0";
      } else {
        out += digits.substr(0, intDigits);
        out.push_back('.');
        out += digits.substr(intDigits);
      }
    } else {
      out += "0.";
      // 1.5e-03 puts two zeros before the digits: 0.0015.
      out.append(static_cast<std::size_t>(-exponent - 1), '0');
      out += digits;
    }
    return out;
  }
  out.push_back(digits[0]);
  out.push_back('.');
  out += digits.size() > 1 ? digits.substr(1) : std::string("0");
  out.push_back('E');
  out += std::to_string(exponent);
  return out;
}

// Kept generic so that to_chars sees the original type: 0.1f gives 0.1, not the longer digits of
// its double value.
template <typename F>
std::string format(F value) {
  if (std::isnan(value)) {
    return "NaN";
  }
  if (std::isinf(value)) {
    return value > 0 ? "Infinity" : "-Infinity";
  }
  char buffer[64];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  return layout(std::string_view(buffer, static_cast<std::size_t>(result.ptr - buffer)),
                std::fabs(static_cast<double>(value)));
}

}  // namespace

std::string NumberText::ofDouble(double value) { return format(value); }

std::string NumberText::ofFloat(float value) { return format(value); }

}  // namespace ploven::common::reflect
