#pragma once

namespace ploven::plugin::opt::spec {

// A plugin that changes the length of the stream.
class ILengthChange {
 public:
  virtual ~ILengthChange() = default;
  // Output length / input length.
  virtual double getLengthChange() = 0;
};

}  // namespace ploven::plugin::opt::spec
