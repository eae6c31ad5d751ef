/*
 * Re-encodes a byte stream from one charset to another, one byte per read(). When the current
 * block is used up, decode() gathers up to 1024 UTF-16 units from the source, encode() turns them
 * into target bytes, and read() hands those out. Two pieces of state cross calls: a source byte
 * pushed back after a broken UTF-8 sequence, and a low surrogate that did not fit in its block.
 */
#include "ploven/engine/utils/CodecInputStream.h"

#include <exception>

#include "ploven/common/utils/Exceptions.h"
#include "ploven/engine/utils/Utf8.h"

namespace ploven::engine::utils {

namespace {

constexpr std::size_t BLOCK_CHARS = 1024;
constexpr int32_t REPLACEMENT = 0xFFFD;

// The names this stream knows, in canonical form, or "" for none.
std::string canonical(const std::string& name) {
  std::string upper;
  for (char c : name) {
    // Only ASCII letters are folded, so the result does not depend on the locale.
    upper.push_back(c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c);
  }
  if (upper == "UTF-8" || upper == "UTF8") {
    return "UTF-8";
  }
  if (upper == "ISO-8859-1" || upper == "ISO8859-1" || upper == "LATIN1") {
    return "ISO-8859-1";
  }
  if (upper == "US-ASCII" || upper == "ASCII") {
    return "US-ASCII";
  }
  return "";
}

bool isHigh(char16_t u) { return u >= 0xD800 && u <= 0xDBFF; }
bool isLow(char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

// Encodes one block by itself: a surrogate pair is one character; a lone surrogate (also one
// half of a pair split by the block boundary) cannot be encoded.
std::string encode(const std::vector<char16_t>& units, const std::string& charset) {
  std::string out;
  // The highest code point the target can hold; anything above it becomes '?', as U+20AC does in
  // ISO-8859-1.
  const int32_t limit = charset == "ISO-8859-1" ? 0xFF : charset == "US-ASCII" ? 0x7F : 0x10FFFF;
  for (std::size_t i = 0; i < units.size(); ++i) {
    int32_t code = units[i];
    if (isHigh(units[i]) && i + 1 < units.size() && isLow(units[i + 1])) {
      // For D83D DE00 this gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
      code = 0x10000 + ((units[i] - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (isHigh(units[i]) || isLow(units[i])) {
      out.push_back('?');
      continue;
    }
    if (code > limit) {
      out.push_back('?');
    } else if (charset == "UTF-8") {
      Utf8::append(out, code);
    } else {
      out.push_back(static_cast<char>(code));
    }
  }
  return out;
}

}  // namespace

CodecInputStream::CodecInputStream(std::unique_ptr<common::reflect::IByteInput> source, std::string sourceCharset,
                                   std::string targetCharset)
    : m_source(std::move(source)), m_sourceCharset(canonical(sourceCharset)), m_targetCharset(std::move(targetCharset)) {
  // Only the source name is checked here; an unknown target name surfaces in read(), once there is
  // something to encode.
  if (m_sourceCharset.empty()) {
    try {
      // Thrown and caught at once so that throw_with_nested has a current exception to attach as
      // the cause.
      throw common::utils::Unsupported(sourceCharset);
    } catch (...) {
      std::throw_with_nested(common::utils::RuntimeFailure("Unsupported encoding: " + sourceCharset));
    }
  }
}

int32_t CodecInputStream::nextSourceByte() {
  // -2 means nothing is held back; -1 cannot serve, because the end of the stream may itself be
  // pushed back.
  if (m_pushedBack != -2) {
    const int32_t b = m_pushedBack;
    m_pushedBack = -2;
    return b;
  }
  return m_source->read();
}

int32_t CodecInputStream::decodeCodePoint() {
  const int32_t b0 = nextSourceByte();
  if (b0 < 0) {
    return -1;
  }
  if (m_sourceCharset == "ISO-8859-1") {
    return b0;
  }
  if (m_sourceCharset == "US-ASCII") {
    return b0 < 0x80 ? b0 : REPLACEMENT;
  }
  if (b0 < 0x80) {
    return b0;
  }
  int need;
  int32_t code;
  int32_t min;
  // C0 and C1 could only begin overlong forms, and bytes above F4 only values past U+10FFFF, so
  // neither is accepted as a lead byte.
  if (b0 >= 0xC2 && b0 <= 0xDF) {
    need = 1, code = b0 & 0x1F, min = 0x80;
  } else if (b0 >= 0xE0 && b0 <= 0xEF) {
    need = 2, code = b0 & 0x0F, min = 0x800;
  } else if (b0 >= 0xF0 && b0 <= 0xF4) {
    need = 3, code = b0 & 0x07, min = 0x10000;
  } else {
    return REPLACEMENT;
  }
  for (int k = 0; k < need; ++k) {
    const int32_t b = nextSourceByte();
    if (b < 0 || (b & 0xC0) != 0x80) {
      // A truncated sequence is one malformed character; the offending byte starts the next.
      m_pushedBack = b;
      return REPLACEMENT;
    }
    // E2 82 AC starts with code 0x02, becomes 0x82, then 0x20AC.
    code = (code << 6) | (b & 0x3F);
  }
  // The minimum rejects overlong forms: E0 80 80 yields 0, below 0x800. Encoded surrogates are
  // refused as well.
  if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
    return REPLACEMENT;
  }
  return code;
}

void CodecInputStream::decode(std::size_t count, std::vector<char16_t>& units) {
  units.clear();
  // Zero can mean "none" because a low surrogate is at least 0xDC00.
  if (m_pendingLow != 0) {
    units.push_back(m_pendingLow);
    m_pendingLow = 0;
  }
  while (units.size() < count) {
    const int32_t code = decodeCodePoint();
    if (code < 0) {
      return;
    }
    if (code < 0x10000) {
      units.push_back(static_cast<char16_t>(code));
      continue;
    }
    const int32_t v = code - 0x10000;
    units.push_back(static_cast<char16_t>(0xD800 + (v >> 10)));
    const auto low = static_cast<char16_t>(0xDC00 + (v & 0x3FF));
    // The high half may have taken the last place; the low half then opens the next block, which
    // keeps this one at count units.
    if (units.size() < count) {
      units.push_back(low);
    } else {
      m_pendingLow = low;
    }
  }
}

int32_t CodecInputStream::read() {
  if (m_position >= m_count) {
    decode(BLOCK_CHARS, m_units);
    // At the end of the source nothing is decoded, m_position stays at m_count, and the call
    // returns -1.
    if (!m_units.empty()) {
      const std::string target = canonical(m_targetCharset);
      if (target.empty()) {
        throw common::utils::IoFailure("Unsupported encoding: " + m_targetCharset);
      }
      m_block = encode(m_units, target);
      m_count = m_block.size();
      m_position = 0;
    }
  }
  if (m_position < m_count) {
    // The cast keeps bytes from 0x80 up positive, so 0xFF is not mistaken for the -1 that marks
    // the end.
    return static_cast<unsigned char>(m_block[m_position++]);
  }
  return -1;
}

}  // namespace ploven::engine::utils
