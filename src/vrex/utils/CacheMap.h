#pragma once

#include "marlith/struct/SimpleCacheMap.h"

namespace vrex::utils {

// The window cache's map: values held weakly, so a cached window is shared while in use and
// rebuilt after its last holder let go; entries are never removed. Not synchronised: the
// owner locks around it. Keys need a std::hash specialisation.
template <typename Key, typename Value>
using CacheMap = marlith::structs::SimpleCacheMap<Key, Value>;

}  // namespace vrex::utils
