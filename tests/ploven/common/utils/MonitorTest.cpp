/*
 * Checks that a named Monitor works with std::lock_guard as a recursive lock: its holder may lock
 * it again, while another thread cannot.
 */
#include "ploven/common/utils/Monitor.h"

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

namespace ploven::common::utils {
namespace {

TEST(MonitorTest, NamedLockExcludesOtherThreadsAndLetsTheHolderReenter) {
  Monitor monitor("DemuxAudioSource");
  EXPECT_EQ(monitor.toString(), "DemuxAudioSource");
  std::lock_guard<Monitor> held(monitor);
  {
    std::lock_guard<Monitor> again(monitor);  // the holder may lock it again
  }
  bool otherGotIt = true;
  // The attempt needs a second thread, because the holder itself would succeed.
  std::thread([&] {
    otherGotIt = monitor.try_lock();
    if (otherGotIt) {
      monitor.unlock();
    }
  }).join();
  EXPECT_FALSE(otherGotIt);
}

}  // namespace
}  // namespace ploven::common::utils
