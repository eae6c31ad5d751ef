#include "ploven/engine/ProcessingInfoBridge.h"

#include "ploven/common/utils/FloatToInt.h"

namespace ploven::engine {

int32_t ProcessingInfoBridge::adaptPluginLength(int32_t n) const {
  if (n < 0) {
    return -1;
  }
  const int32_t minimum = m_hostInfo.getMinimumChunkLength();
  return common::utils::divide(minimum - 1, n) * n + n;
}

}  // namespace ploven::engine
