#pragma once

#include <cstdint>

namespace ploven::common::reflect {

// A byte stream read one byte at a time.
class IByteInput {
 public:
  virtual ~IByteInput() = default;
  // The next byte (0 to 255), or -1 at the end. A failed read raises IoFailure.
  virtual int32_t read() = 0;
};

}  // namespace ploven::common::reflect
