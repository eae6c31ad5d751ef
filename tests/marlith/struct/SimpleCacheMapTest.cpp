/*
 * Checks a map that refers to its values without owning them, so an entry disappears once the last
 * outside owner lets go.
 */
#include "marlith/struct/SimpleCacheMap.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using marlith::structs::SimpleCacheMap;

TEST(SimpleCacheMap, HoldsValuesWeakly) {
  SimpleCacheMap<int, std::string> map;
  EXPECT_EQ(map.getItem(1), nullptr);

  auto a = std::make_shared<std::string>("a");
  EXPECT_EQ(map.putItem(1, a), nullptr);
  EXPECT_EQ(map.getItem(1), a);
  // A count of one shows that the map added no owner of its own.
  EXPECT_EQ(a.use_count(), 1);

  auto b = std::make_shared<std::string>("b");
  EXPECT_EQ(map.putItem(1, b), a);
  EXPECT_EQ(map.getItem(1), b);

  b.reset();
  EXPECT_EQ(map.getItem(1), nullptr);
  // The released value is not handed back as the previous one either.
  EXPECT_EQ(map.putItem(1, a), nullptr);
  EXPECT_EQ(map.getItem(1), a);
  EXPECT_EQ(map.getItem(2), nullptr);
}
