/*
 * Renders a record's message in one left-to-right pass over its placeholders, and extracts message
 * text from exceptions of unknown type.
 */
#include "ploven/common/utils/LogRecord.h"

#include <cstddef>

namespace ploven::common::utils {

std::string LogRecord::formattedMessage() const {
  if (!message) {
    return "null";
  }
  const std::string& text = *message;
  if (parameters.empty()) {
    return text;
  }
  std::string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] == '{') {
      std::size_t j = i + 1;
      std::size_t index = 0;
      bool overflow = false;
      while (j < text.size() && text[j] >= '0' && text[j] <= '9') {
        index = index * 10 + static_cast<std::size_t>(text[j] - '0');
        // Latched once the index passes the parameter count, so a long digit run that wraps around
        // cannot land on a valid index.
        overflow = overflow || index > parameters.size();
        ++j;
      }
      if (j > i + 1 && j < text.size() && text[j] == '}' && !overflow && index < parameters.size()) {
        // Inserted text is not scanned again, so a parameter containing "{1}" appears literally.
        out += parameters[index];
        i = j + 1;
        continue;
      }
    }
    // Only one character is copied, so in "{{0}" the second brace still starts a placeholder.
    out += text[i];
    ++i;
  }
  return out;
}

std::optional<std::string> exceptionMessage(const std::exception_ptr& thrown) {
  if (!thrown) {
    return std::nullopt;
  }
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    const char* what = e.what();
    if (what == nullptr || *what == '\0') {
      return std::nullopt;
    }
    return std::string(what);
  } catch (...) {
    return std::nullopt;
  }
}

}  // namespace ploven::common::utils
