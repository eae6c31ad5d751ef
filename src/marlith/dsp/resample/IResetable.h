#pragma once

namespace marlith::dsp::resample {

// A component that can be brought back to its freshly constructed state.
class IResetable {
 public:
  virtual ~IResetable() = default;

  virtual void reset() = 0;
};

}  // namespace marlith::dsp::resample
