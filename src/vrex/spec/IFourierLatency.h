#pragma once

namespace vrex::spec {

// The extra delay that spectral processing adds to an STFT engine's output.
class IFourierLatency {
 public:
  virtual ~IFourierLatency() = default;
  // Samples at the engine's output rate, for frames of `hopSize` at pyramid level `level`.
  // `reserved` is always 0.
  virtual int getFourierLatency(int hopSize, int level, int reserved) = 0;
};

}  // namespace vrex::spec
