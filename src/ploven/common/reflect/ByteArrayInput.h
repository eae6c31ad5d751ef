/*
 * Reads forward through its own string, and once that is used up each further read returns -1.
 */
#pragma once

#include <string>

#include "ploven/common/reflect/IByteInput.h"

namespace ploven::common::reflect {

// Serves the bytes of a string.
class ByteArrayInput final : public IByteInput {
 public:
  explicit ByteArrayInput(std::string bytes) : m_bytes(std::move(bytes)) {}
  int32_t read() override {
    if (m_position >= m_bytes.size()) {
      return -1;
    }
    // Without the unsigned cast, byte 0xFF could come out as -1 and look like the end.
    return static_cast<unsigned char>(m_bytes[m_position++]);
  }

 private:
  std::string m_bytes;
  std::size_t m_position = 0;
};

}  // namespace ploven::common::reflect
