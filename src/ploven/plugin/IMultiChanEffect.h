#pragma once

#include "ploven/plugin/IPlugin.h"

namespace ploven::plugin {

// A multi-channel in-place effect: the host hands blocks in and takes them back.
// Nothing in this library drives this shape; it exists for bridge selection.
class IMultiChanEffect : public virtual IPlugin {};

}  // namespace ploven::plugin
