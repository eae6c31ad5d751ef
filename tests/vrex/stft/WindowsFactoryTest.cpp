/*
 * Pins down how cached Hann windows are shared, shaped and released. A returned Window is a shared
 * handle: tests compare handles to see whether two requests got one array, and read through them
 * to check samples. The cache is reached through static calls, so a window lives only while some
 * caller holds it, and the tests keep handles alive wherever identity matters.
 */
#include "vrex/stft/WindowsFactory.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::stft {
namespace {

// Divides by width, not width - 1, so the curve is periodic: width 3 gives 0, 0.75, 0.75, and the
// closing zero would fall on index 3.
double hann(int i, int width) { return 0.5 - 0.5 * std::cos(2.0 * M_PI * i / width); }

TEST(WindowsFactoryTest, EqualRequestsShareOneArrayWhileHeld) {
  const Window first = WindowsFactory::getHannWindow(4096, 1.0f, true);
  EXPECT_EQ(first, WindowsFactory::getHannWindow(4096, 1.0f, true));
  EXPECT_EQ(first, WindowsFactory::getHannWindow(4096, 1.0f));
  EXPECT_EQ(first, WindowsFactory::getHannWindow(4096));
  // Without shrinking the gain is 1 either way, so both arrays hold equal samples; the flag still
  // separates them.
  EXPECT_NE(first, WindowsFactory::getHannWindow(4096, 1.0f, false));
  EXPECT_NE(first, WindowsFactory::getHannWindow(2048, 1.0f, true));
  EXPECT_NE(first, WindowsFactory::getHannWindow(4096, 2.0f, true));
}

TEST(WindowsFactoryTest, LapsedWindowIsRebuilt) {
  std::weak_ptr<const std::vector<float>> watcher;
  std::vector<float> contents;
  {
    const Window window = WindowsFactory::getHannWindow(1000, 1.25f, true);
    watcher = window;
    contents = *window;
  }
  EXPECT_TRUE(watcher.expired());  // the cache does not keep it alive
  const Window again = WindowsFactory::getHannWindow(1000, 1.25f, true);
  EXPECT_EQ(contents, *again);
}

TEST(WindowsFactoryTest, WindowShapes) {
  struct Case {
    int size;
    float shrink;
    bool energyCorrection;
    int width;
    double gain;
  };
  const Case cases[] = {
      {1024, 1.0f, true, 1024, 1.0},
      {1024, 1.0f, false, 1024, 1.0},
      {1024, 2.0f, true, 512, std::sqrt(2.0)},
      {1024, 2.0f, false, 512, 1.0},
      {10, 3.0f, true, 3, std::sqrt(3.0)},
  };
  for (const Case& c : cases) {
    const Window window = WindowsFactory::getHannWindow(c.size, c.shrink, c.energyCorrection);
    ASSERT_EQ(static_cast<std::size_t>(c.size), window->size());
    // Integer division puts the odd zero at the end: size 10 and width 3 give offset 3, so samples
    // 3 to 5 carry the window and four zeros follow.
    const int offset = (c.size - c.width) / 2;
    for (int i = 0; i < c.size; ++i) {
      const int j = i - offset;
      const double expected = j < 0 || j >= c.width ? 0.0 : hann(j, c.width) * c.gain;
      ASSERT_NEAR(expected, (*window)[static_cast<std::size_t>(i)], 1e-6) << c.size << "/" << c.shrink << " at " << i;
    }
  }
}

TEST(WindowsFactoryTest, NegativeSizeFailsAndReleasesTheLock) {
  EXPECT_THROW(WindowsFactory::getHannWindow(-1), ploven::common::utils::InvalidArgument);
  EXPECT_EQ(std::vector<float>{}, *WindowsFactory::getHannWindow(0));
  EXPECT_EQ(8u, WindowsFactory::getHannWindow(8)->size());
}

TEST(WindowsFactoryTest, ConcurrentRequestsGetTheSameArray) {
  constexpr int threadCount = 8;
  // Sized before the threads start, so each thread writes its own element and nothing reallocates.
  std::vector<Window> results(threadCount);
  std::vector<std::thread> threads;
  for (int t = 0; t < threadCount; ++t) {
    threads.emplace_back([&results, t] { results[static_cast<std::size_t>(t)] = WindowsFactory::getHannWindow(8192, 1.5f, true); });
  }
  for (std::thread& thread : threads) {
    thread.join();
  }
  for (const Window& window : results) {
    EXPECT_EQ(results[0], window);
  }
}

}  // namespace
}  // namespace vrex::stft
