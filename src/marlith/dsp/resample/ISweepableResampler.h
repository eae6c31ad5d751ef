#pragma once

#include "marlith/dsp/resample/IResampler.h"

namespace marlith::dsp::resample {

// Marks a resampler whose ratio could be swept while it runs. Nothing sweeps a ratio yet, so
// it adds no operation.
class ISweepableResampler : public virtual IResampler {};

}  // namespace marlith::dsp::resample
