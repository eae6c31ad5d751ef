/*
 * Looks up a Hann window in one process-wide map by shrink, size and energy flag, and on a miss
 * builds it and stores it there. The shorter overloads fill in shrink 1 and energy correction on,
 * so equal requests meet in one entry whichever overload they came through.
 */
#include "vrex/stft/WindowsFactory.h"

#include <mutex>
#include <string>

#include "marlith/dsp/fft/Windows.h"
#include "ploven/common/utils/Exceptions.h"
#include "vrex/stft/WindowSpec.h"
#include "vrex/utils/CacheMap.h"

namespace vrex::stft {

namespace {

struct WindowCache {
  std::mutex lock;
  utils::CacheMap<WindowSpec, const std::vector<float>> windows;
};

WindowCache& cache() {
  static WindowCache instance;
  return instance;
}

}  // namespace

Window WindowsFactory::getHannWindow(int size) { return getHannWindow(size, 1.0f); }

Window WindowsFactory::getHannWindow(int size, float shrink) { return getHannWindow(size, shrink, true); }

Window WindowsFactory::getHannWindow(int size, float shrink, bool energyCorrection) {
  WindowCache& windowCache = cache();
  // One lock over lookup, fill and store, so two engines starting at once share one array.
  std::lock_guard<std::mutex> guard(windowCache.lock);
  const WindowSpec key(shrink, size, energyCorrection);
  if (Window live = windowCache.windows.getItem(key)) {
    return live;
  }
  // Must come before the cast below, which would turn -1 into a huge unsigned length.
  if (size < 0) {
    throw ploven::common::utils::InvalidArgument(std::to_string(size));
  }
  auto window = std::make_shared<std::vector<float>>(static_cast<std::size_t>(size));
  marlith::dsp::fft::Windows::fillShrunkWindow(*window, marlith::dsp::fft::Windows::HANN_COEFFS, shrink,
                                               energyCorrection);
  // The map holds its values weakly, so this strong pointer keeps the new window alive until the
  // caller has it.
  Window shared = std::move(window);
  windowCache.windows.putItem(key, shared);
  return shared;
}

}  // namespace vrex::stft
