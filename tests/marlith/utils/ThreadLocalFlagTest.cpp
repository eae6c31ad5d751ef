#include "marlith/utils/ThreadLocalFlag.h"

#include <gtest/gtest.h>

#include <thread>

#include "marlith/utils/GlobalSettings.h"

namespace marlith::utils {
namespace {

template <typename F>
auto onNewThread(F f) {
  decltype(f()) result{};
  std::thread([&] { result = f(); }).join();
  return result;
}

TEST(ThreadLocalFlagTest, RealtimeFlagIsPerThreadAndNotInherited) {
  EXPECT_FALSE(onNewThread([] { return GlobalSettings::realtimeFlag.get(); }));

  std::thread([] {
    GlobalSettings::realtimeFlag.set();
    EXPECT_TRUE(GlobalSettings::realtimeFlag.get());
    // A thread started by a thread that has the flag on starts without it.
    EXPECT_FALSE(onNewThread([] { return GlobalSettings::realtimeFlag.get(); }));
  }).join();

  // Neither the setting thread nor its child changed this thread's value.
  EXPECT_FALSE(GlobalSettings::realtimeFlag.get());
}

TEST(ThreadLocalFlagTest, FlagsAreIndependentOfEachOther) {
  ThreadLocalFlag a(false);
  ThreadLocalFlag b(false);
  ThreadLocalFlag onByDefault(true);
  a.set();
  EXPECT_TRUE(a.get());
  EXPECT_FALSE(b.get());
  EXPECT_TRUE(onByDefault.get());
  onByDefault.set(false);
  EXPECT_FALSE(onByDefault.get());
  onByDefault.set();
  EXPECT_TRUE(onByDefault.get());
  EXPECT_TRUE(onNewThread([&] { return onByDefault.get(); }));
  a.set(false);
  EXPECT_FALSE(a.get());
}

}  // namespace
}  // namespace marlith::utils
