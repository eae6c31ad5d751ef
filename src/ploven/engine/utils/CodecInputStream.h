#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ploven/common/reflect/IByteInput.h"

namespace ploven::engine::utils {

// Serves the bytes of a text decoded from one character set and re-encoded in another, in
// blocks of up to 1024 characters (UTF-16 code units). Characters the target set cannot hold,
// and malformed input, become "?". Known sets: "UTF-8", "ISO-8859-1", "US-ASCII".
class CodecInputStream final : public common::reflect::IByteInput {
 public:
  // RuntimeFailure, caused by the unsupported-encoding failure, for an unknown source set.
  CodecInputStream(std::unique_ptr<common::reflect::IByteInput> source, std::string sourceCharset,
                   std::string targetCharset);

  // The next byte (0 to 255) or -1 at the end. IoFailure at the first read for an unknown
  // target set.
  int32_t read() override;

 private:
  // Up to `count` code units decoded from the source; fewer only at its end.
  void decode(std::size_t count, std::vector<char16_t>& units);
  // One code point from the source, or -1 at the end; malformed input gives U+FFFD.
  int32_t decodeCodePoint();
  int32_t nextSourceByte();

  std::unique_ptr<common::reflect::IByteInput> m_source;
  std::string m_sourceCharset;
  std::string m_targetCharset;
  int32_t m_pushedBack = -2;
  char16_t m_pendingLow = 0;
  std::vector<char16_t> m_units;
  std::string m_block;
  std::size_t m_count = 0;
  std::size_t m_position = 0;
};

}  // namespace ploven::engine::utils
