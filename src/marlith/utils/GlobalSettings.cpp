/*
 * Defines the one flag that BufferPool reads when creating lists.
 */
#include "marlith/utils/GlobalSettings.h"

namespace marlith::utils {

ThreadLocalFlag GlobalSettings::realtimeFlag(false);

}  // namespace marlith::utils
