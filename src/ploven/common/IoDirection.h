#pragma once

#include <array>
#include <string>

namespace ploven::common {

// The side for which an effect reports its latency.
enum class IoDirection { INPUT = 0, OUTPUT = 1 };

struct IoDirections final {
  // A fresh array on each call, in ordinal order.
  static std::array<IoDirection, 2> values() { return {IoDirection::INPUT, IoDirection::OUTPUT}; }
  static std::string toString(IoDirection d) { return d == IoDirection::INPUT ? "INPUT" : "OUTPUT"; }
};

}  // namespace ploven::common
