#pragma once

#include <memory>
#include <vector>

namespace vrex::stft {

// A window array shared read-only by every engine that asked for an equal one.
using Window = std::shared_ptr<const std::vector<float>>;

// Hann windows from a process-wide cache, so that all engines of the process share one array
// per distinct (size, shrink, energy correction). A window is rebuilt only when no holder of
// an equal one is alive. Safe to call from several threads.
class WindowsFactory final {
 public:
  WindowsFactory() = delete;

  static Window getHannWindow(int size);
  static Window getHannWindow(int size, float shrink);
  // A periodic Hann window of about size / shrink samples centred in `size` samples, zero
  // elsewhere, scaled by sqrt(shrink) when energyCorrection is set and shrink is not 1.
  // A negative size fails with InvalidArgument.
  static Window getHannWindow(int size, float shrink, bool energyCorrection);
};

}  // namespace vrex::stft
