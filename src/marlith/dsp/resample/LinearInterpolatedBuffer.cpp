/*
 * Allocates the zero-filled table, refusing a negative size before it could convert to a huge
 * std::size_t.
 */
#include "marlith/dsp/resample/LinearInterpolatedBuffer.h"

#include "marlith/dsp/resample/ResampleLimits.h"

namespace marlith::dsp::resample {

LinearInterpolatedBuffer::LinearInterpolatedBuffer(int size)
    : m_data(static_cast<std::size_t>(ResampleLimits::toSize(size)), 0.0f) {}

}  // namespace marlith::dsp::resample
