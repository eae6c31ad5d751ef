/*
 * Checks a first-in, first-out queue of floats with a fixed capacity. A push takes a count from
 * the start of an array, and a pop writes a count at an offset. A count that does not fit the
 * caller's array gives OutOfRange, while too little room or content in the queue gives
 * InvalidState; either way the queue stays as it was.
 */
#include "vrex/utils/buffer/FloatQueue.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "ploven/common/utils/Exceptions.h"

namespace vrex::utils::buffer {
namespace {

using ploven::common::utils::InvalidState;
using ploven::common::utils::OutOfRange;

// Compares the whole message, not just the type. An exception other than InvalidState is not
// caught here and passes on to the test runner.
void expectFailure(const std::function<void()>& f, const std::string& message) {
  try {
    f();
    ADD_FAILURE() << "no failure, expected " << message;
  } catch (const InvalidState& e) {
    EXPECT_EQ(std::string(e.what()), message);
  }
}

TEST(FloatQueueTest, WrapsAroundAndKeepsOrder) {
  FloatQueue q(4);
  const std::vector<float> first{1, 2, 3};
  const std::vector<float> second{4, 5, 6};
  std::vector<float> out(6, -1.0f);
  q.pushArray(first, 3);
  q.popArray(out, 0, 2);
  // One value is still queued, so three more fill the capacity of 4 exactly.
  q.pushArray(second, 3);  // wraps around the end of the storage
  q.popArray(out, 2, 4);
  EXPECT_EQ(out, (std::vector<float>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(q.toString(), "FloatQueue{capacity=4,size=0}");
}

TEST(FloatQueueTest, OverflowAndUnderflowChangeNothing) {
  FloatQueue q(4);
  const std::vector<float> four{1, 2, 3, 4};
  q.pushArray(four, 4);
  expectFailure([&] { q.pushArray(four, 1); }, "Buffer overflow");
  // Five elements make the array large enough for the pop, so the failure can come only from the
  // queue holding four.
  std::vector<float> out(5);
  expectFailure([&] { q.popArray(out, 0, 5); }, "Buffer underflow");
  EXPECT_EQ(q.size(), 4);
  // Element 0 is outside this pop. It would hold 1 if the failed pop had written anything there.
  q.popArray(out, 1, 4);
  EXPECT_EQ(out, (std::vector<float>{0, 1, 2, 3, 4}));

  // A capacity of 0 is valid, and pushes and pops of nothing succeed on it.
  FloatQueue empty(0);
  empty.pushArray(four, 0);
  empty.popArray(out, 0, 0);
  expectFailure([&] { empty.pushArray(four, 1); }, "Buffer overflow");
}

TEST(FloatQueueTest, CountsOutsideTheArraysAreRejectedWithoutChange) {
  FloatQueue q(8);
  const std::vector<float> two{1, 2};
  std::vector<float> out(2);
  // The queue has room for three, so this is refused because of the two-element array.
  EXPECT_THROW(q.pushArray(two, 3), OutOfRange);
  EXPECT_THROW(q.pushArray(two, -1), OutOfRange);
  q.pushArray(two, 2);
  EXPECT_THROW(q.popArray(out, 1, 2), OutOfRange);
  EXPECT_THROW(q.popArray(out, -1, 1), OutOfRange);
  EXPECT_THROW(q.popArray(out, 0, -1), OutOfRange);
  EXPECT_EQ(q.size(), 2);
  EXPECT_THROW(FloatQueue(-1), ploven::common::utils::InvalidArgument);
}

// Random pushes and pops against a plain deque.
TEST(FloatQueueTest, MatchesAReferenceQueue) {
  // The fixed seed gives the same sequence in each run.
  std::mt19937 random(7u);
  FloatQueue q(37);
  std::deque<float> model;
  float next = 0.0f;
  std::vector<float> in(40);
  std::vector<float> out(40);
  for (int step = 0; step < 5000; ++step) {
    const int n = static_cast<int>(random() % 20);
    if (random() % 2 == 0) {
      for (int i = 0; i < n; ++i) {
        in[static_cast<std::size_t>(i)] = next++;
      }
      if (model.size() + static_cast<std::size_t>(n) > 37) {
        EXPECT_THROW(q.pushArray(in, n), InvalidState);
        // Takes the refused numbers back, so that accepted values stay consecutive.
        next -= static_cast<float>(n);
        continue;
      }
      q.pushArray(in, n);
      model.insert(model.end(), in.begin(), in.begin() + n);
    } else {
      if (static_cast<std::size_t>(n) > model.size()) {
        // Offset 3 plus at most 19 values fits the 40 elements of out, which leaves a shortage in
        // the queue as the cause.
        EXPECT_THROW(q.popArray(out, 3, n), InvalidState);
        continue;
      }
      q.popArray(out, 3, n);
      for (int i = 0; i < n; ++i) {
        ASSERT_EQ(out[static_cast<std::size_t>(3 + i)], model.front());
        model.pop_front();
      }
    }
    ASSERT_EQ(q.size(), static_cast<int>(model.size()));
  }
}

}  // namespace
}  // namespace vrex::utils::buffer
