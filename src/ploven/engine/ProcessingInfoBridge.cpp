#include "ploven/engine/ProcessingInfoBridge.h"

#include "ploven/common/utils/FloatToInt.h"

namespace ploven::engine {

int32_t ProcessingInfoBridge::adaptPluginLength(int32_t n) const {
  if (n < 0) {
    return -1;
  }
  const int32_t minimum = m_hostInfo.getMinimumChunkLength();
  // 32-bit arithmetic that wraps at the extremes instead of overflowing: a minimum of
  // INT32_MIN or one near INT32_MAX gives a wrapped (negative) length, never undefined behaviour.
  const auto wrap = [](int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); };
  const int32_t below = wrap(static_cast<int64_t>(minimum) - 1);
  return wrap(static_cast<int64_t>(common::utils::divide(below, n)) * n + n);
}

}  // namespace ploven::engine
