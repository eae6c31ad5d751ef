#pragma once

namespace marlith::dsp {

// A running filter fed one value at a time.
class IMovingFilter {
 public:
  virtual ~IMovingFilter() = default;
  virtual void push(float x) = 0;
};

}  // namespace marlith::dsp
