#include "vrex/pyramid/LevelRunQueue.h"

#include <gtest/gtest.h>

#include "ploven/common/utils/Exceptions.h"

using ploven::common::utils::InvalidState;
using vrex::pyramid::LevelRunQueue;

// Runs come out oldest first with their blocks, counts and steps, also across the ring's wrap.
TEST(LevelRunQueue, KeepsRunsInOrderAcrossTheWrap) {
  LevelRunQueue queue(2, 3, 3);
  int next = 0;
  int expected = 0;
  const auto pushRun = [&] {
    const auto block = queue.nextBlock();
    for (int c = 0; c < 2; ++c) {
      for (float& x : block.channel(c)) {
        x = static_cast<float>(100 * next + 10 * c);
      }
    }
    queue.push(next, 10 + next);
    ++next;
  };
  const auto popRun = [&] {
    const LevelRunQueue::Run run = queue.pop();
    EXPECT_EQ(expected, run.valid);
    EXPECT_EQ(10 + expected, run.step);
    EXPECT_EQ(3, run.block.frames());
    EXPECT_EQ(static_cast<float>(100 * expected + 10), run.block.channel(1)[2]);
    ++expected;
  };
  pushRun();
  pushRun();
  pushRun();
  for (int round = 0; round < 5; ++round) {
    popRun();
    pushRun();
  }
  EXPECT_TRUE(queue.full());
  EXPECT_THROW(queue.nextBlock(), InvalidState);
  EXPECT_THROW(queue.push(0, 0), InvalidState);
  // Runs 5, 6 and 7 are queued: 15 + 16 + 17 input frames.
  EXPECT_EQ(48, queue.queuedSteps());
  while (!queue.empty()) {
    popRun();
  }
  EXPECT_EQ(0, queue.queuedSteps());
  EXPECT_EQ(next, expected);
  EXPECT_THROW(queue.pop(), InvalidState);
}

// A level that makes nothing ahead has a queue of no runs, always empty and full.
TEST(LevelRunQueue, NoCapacityIsEmptyAndFull) {
  const LevelRunQueue queue(2, 256, 0);
  EXPECT_TRUE(queue.empty());
  EXPECT_TRUE(queue.full());
  EXPECT_THROW(queue.nextBlock(), InvalidState);
}
