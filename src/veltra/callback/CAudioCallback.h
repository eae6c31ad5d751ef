#pragma once

#include "veltra.h"

namespace veltra::callback {

// The host's input callback: fills up to `framesWanted` interleaved frames, returns the count.
using CAudioCallback = veltra_AudioCallback;

}  // namespace veltra::callback
