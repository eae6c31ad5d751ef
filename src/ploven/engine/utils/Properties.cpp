/*
 * Reads key-value property text into a sorted map and answers lookups on it. load pulls logical
 * lines from LineReader, which drops comments and joins continuations but leaves the other escapes
 * in place. load then finds where the key ends and the value begins, and only after that does
 * unescape resolve each half. This order matters: an escaped separator must still carry its
 * backslash when the line is split, so that "a\:b=c" gives the key "a:b".
 */
#include "ploven/engine/utils/Properties.h"

#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/utils/Utf8.h"

namespace ploven::engine::utils {

namespace {

using common::utils::InvalidArgument;

bool isBlank(int c) { return c == ' ' || c == '\t' || c == '\f'; }

// Logical lines of a property text: comments and blank lines dropped, continuation lines
// joined without their leading white space. Characters are byte values 0 to 255.
class LineReader final {
 public:
  // Keeps only a reference, so the stream must outlive the reader.
  explicit LineReader(common::reflect::IByteInput& in) : m_in(in) {}

  // False at the end of the input.
  bool next(std::vector<int>& line) {
    line.clear();
    bool skipBlank = true;
    bool commentLine = false;
    bool newLine = true;
    bool continuation = false;
    bool precedingBackslash = false;
    bool skipLf = false;
    for (;;) {
      const int c = m_in.read();
      if (c < 0) {
        if (line.empty() || commentLine) {
          return false;
        }
        // A lone backslash at the very end of the input has no line to join and is dropped.
        if (precedingBackslash) {
          line.pop_back();
        }
        return true;
      }
      // After a continuation that ended in CR, the LF of a CR LF pair belongs to the same line
      // break. Without this skip it would end the joined line early.
      if (skipLf) {
        skipLf = false;
        if (c == '\n') {
          continue;
        }
      }
      if (skipBlank) {
        // Line ends are skipped only before a new logical line. Within a continuation, an empty
        // next line ends the logical line instead.
        if (isBlank(c) || (!continuation && (c == '\r' || c == '\n'))) {
          continue;
        }
        skipBlank = false;
        continuation = false;
      }
      // Only the first character of a logical line can open a comment: a continuation line that
      // starts with "#" is content.
      if (newLine) {
        newLine = false;
        if (c == '#' || c == '!') {
          commentLine = true;
          continue;
        }
      }
      if (c != '\n' && c != '\r') {
        line.push_back(c);
        // Tracks whether the run of backslashes so far is odd. Two in a row cancel out, so a line
        // ending in "\\" is not continued.
        precedingBackslash = c == '\\' ? !precedingBackslash : false;
        continue;
      }
      if (commentLine || line.empty()) {
        // A comment or a blank line: start a new logical line.
        commentLine = false;
        newLine = true;
        skipBlank = true;
        line.clear();
        continue;
      }
      if (!precedingBackslash) {
        return true;
      }
      // An odd number of backslashes joins the next line, without its leading blanks.
      line.pop_back();
      skipBlank = true;
      continuation = true;
      precedingBackslash = false;
      skipLf = c == '\r';
    }
  }

 private:
  common::reflect::IByteInput& m_in;
};

int hexDigit(int c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  return -1;
}

// Resolves the escapes of characters [begin, end) of a logical line.
std::string unescape(const std::vector<int>& line, std::size_t begin, std::size_t end) {
  std::string out;
  std::size_t i = begin;
  while (i < end) {
    int c = line[i++];
    // A backslash that is the last character of the range has nothing to escape and is kept. An
    // escaped character without a case below stands for itself.
    if (c == '\\' && i < end) {
      c = line[i++];
      if (c == 'u') {
        int code = 0;
        // Exactly four hex digits are taken: "0041" builds 0, 0, 4 and then 4 * 16 + 1 = 65, the
        // letter A.
        for (int k = 0; k < 4; ++k) {
          const int d = i < end ? hexDigit(line[i]) : -1;
          if (d < 0) {
            throw InvalidArgument("Malformed \\uxxxx encoding.");
          }
          code = code * 16 + d;
          ++i;
        }
        c = code;
      } else if (c == 't') {
        c = '\t';
      } else if (c == 'r') {
        c = '\r';
      } else if (c == 'n') {
        c = '\n';
      } else if (c == 'f') {
        c = '\f';
      }
    }
    Utf8::append(out, c);
  }
  return out;
}

}  // namespace

std::optional<std::string> Properties::get(const std::string& key) const {
  auto it = m_entries.find(key);
  return it == m_entries.end() ? std::nullopt : std::optional<std::string>(it->second);
}

std::vector<std::string> Properties::keys() const {
  std::vector<std::string> result;
  for (const auto& [key, value] : m_entries) {
    result.push_back(key);
  }
  return result;
}

bool Properties::hasPrefix(const std::string& prefix) const {
  // The added dot keeps the match to whole name parts: "a" matches "a.b" but not "ab".
  const std::string dotted = prefix + ".";
  for (const auto& [key, value] : m_entries) {
    if (key == prefix || key.compare(0, dotted.size(), dotted) == 0) {
      return true;
    }
  }
  return false;
}

void Properties::load(common::reflect::IByteInput& in) {
  LineReader reader(in);
  std::vector<int> line;
  while (reader.next(line)) {
    const std::size_t limit = line.size();
    std::size_t keyLength = 0;
    std::size_t valueStart = limit;
    bool hasSeparator = false;
    bool precedingBackslash = false;
    // The key ends at the first separator or blank without an escaping backslash. If there is
    // none, the whole line is the key and the value is empty.
    while (keyLength < limit) {
      const int c = line[keyLength];
      if ((c == '=' || c == ':') && !precedingBackslash) {
        valueStart = keyLength + 1;
        hasSeparator = true;
        break;
      }
      if (isBlank(c) && !precedingBackslash) {
        valueStart = keyLength + 1;
        break;
      }
      precedingBackslash = c == '\\' ? !precedingBackslash : false;
      ++keyLength;
    }
    // Skips blanks and at most one separator, so "k = = v" gives the value "= v".
    while (valueStart < limit) {
      const int c = line[valueStart];
      if (!isBlank(c)) {
        if (!hasSeparator && (c == '=' || c == ':')) {
          hasSeparator = true;
        } else {
          break;
        }
      }
      ++valueStart;
    }
    // A key that occurs again replaces the earlier value.
    m_entries[unescape(line, 0, keyLength)] = unescape(line, valueStart, limit);
  }
}

}  // namespace ploven::engine::utils
