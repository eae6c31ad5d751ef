/*
 * Checks the shared table of string properties: setting, replacing and removing keys, and use by
 * several threads at once.
 */
#include "ploven/common/utils/PropertyTable.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

namespace ploven::common::utils {
namespace {

TEST(PropertyTableTest, SetGetReplaceRemove) {
  EXPECT_FALSE(PropertyTable::get("test.key"));
  PropertyTable::set("test.key", "1");
  PropertyTable::set("test.key", "2");
  EXPECT_EQ(PropertyTable::get("test.key"), "2");
  PropertyTable::set("test.empty", "");
  EXPECT_EQ(PropertyTable::get("test.empty"), "");  // empty is present, not absent
  PropertyTable::remove("test.key");
  // Removing a key that was never set has no effect and does not fail.
  PropertyTable::remove("test.never");
  EXPECT_FALSE(PropertyTable::get("test.key"));
}

TEST(PropertyTableTest, ConcurrentWritersAndReaders) {
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([t] {
      const std::string key = "test.thread." + std::to_string(t);
      for (int i = 0; i < 200; ++i) {
        PropertyTable::set(key, std::to_string(i));
        // Each thread writes only its own key, so it must read back the value it has just set,
        // whatever the other threads do.
        EXPECT_EQ(PropertyTable::get(key), std::to_string(i));
      }
    });
  }
  for (auto& th : threads) {
    th.join();
  }
}

}  // namespace
}  // namespace ploven::common::utils
