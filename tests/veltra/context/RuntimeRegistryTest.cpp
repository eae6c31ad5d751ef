/*
 * Drives one shared registry through create, attach, detach and teardown, and checks both the
 * status each call returns and what a later lookup finds. The fixture gives a test its own
 * runtime, so pointers belong to that test, while the live counts cover the whole registry and are
 * compared with a baseline taken first. Work on a second thread writes into captured locals, and
 * the test thread reads them only after the join, so they need no lock.
 */
#include "veltra/context/RuntimeRegistry.h"

#include <gtest/gtest.h>

#include <thread>

namespace veltra::context {
namespace {

// Each test starts with a fresh runtime to which the test thread is attached.
class RuntimeRegistryTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(VELTRA_CONTEXT_OK, registry.createRuntime(&runtime, &mine)); }
  void TearDown() override {
    // Harmless when the test has torn the runtime down already: the stale context is refused.
    veltra_ThreadContext* current = registry.currentThread(runtime);
    // Null also comes back when the runtime is live but this thread is detached. A test that
    // detaches must therefore attach again before it ends, or its runtime stays in the shared
    // registry.
    if (current != nullptr) {
      registry.tearDownRuntime(current);
    }
  }

  RuntimeRegistry& registry = RuntimeRegistry::instance();
  veltra_Runtime* runtime = nullptr;
  veltra_ThreadContext* mine = nullptr;
};

TEST_F(RuntimeRegistryTest, CreatingARuntimeAttachesTheCreator) {
  ASSERT_NE(nullptr, runtime);
  ASSERT_NE(nullptr, mine);
  EXPECT_EQ(mine, registry.currentThread(runtime));
  veltra_ThreadContext* again = nullptr;
  // Attaching twice is no error and makes no second context: the thread gets back the one it has.
  EXPECT_EQ(VELTRA_CONTEXT_OK, registry.attachThread(runtime, &again));
  EXPECT_EQ(mine, again);
}

TEST_F(RuntimeRegistryTest, EachThreadHasItsOwnContext) {
  veltra_ThreadContext* theirs = nullptr;
  // Both lookup results start as a non-null pointer, so a null seen after the join must have been
  // written by the thread.
  veltra_ThreadContext* seenBefore = mine;
  veltra_ThreadContext* seenAfterDetach = mine;
  int32_t detachMine = 0;
  std::thread other([&] {
    seenBefore = registry.currentThread(runtime);
    registry.attachThread(runtime, &theirs);
    detachMine = registry.detachThread(mine);  // not this thread's context
    registry.detachThread(theirs);
    seenAfterDetach = registry.currentThread(runtime);
  });
  other.join();
  EXPECT_EQ(nullptr, seenBefore);
  EXPECT_NE(nullptr, theirs);
  EXPECT_NE(mine, theirs);
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, detachMine);
  EXPECT_EQ(nullptr, seenAfterDetach);
  EXPECT_EQ(mine, registry.currentThread(runtime));
}

TEST_F(RuntimeRegistryTest, StaleAndForeignPointersAreRefusedNotFollowed) {
  ASSERT_EQ(VELTRA_CONTEXT_OK, registry.tearDownRuntime(mine));
  // Starts non-null so that the check below shows a refused attach clearing its output, not
  // leaving the old pointer in place.
  veltra_ThreadContext* out = mine;
  EXPECT_EQ(nullptr, registry.currentThread(runtime));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.attachThread(runtime, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.detachThread(mine));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.tearDownRuntime(mine));

  // The address of an int is one the registry never gave out. It must be refused by comparing the
  // pointer alone, since there is no context behind it to read.
  int notAContext = 0;
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.detachThread(reinterpret_cast<veltra_ThreadContext*>(&notAContext)));
  EXPECT_EQ(nullptr, registry.currentThread(reinterpret_cast<veltra_Runtime*>(&notAContext)));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.detachThread(nullptr));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.attachThread(nullptr, &out));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.attachThread(runtime, nullptr));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, registry.createRuntime(nullptr, &out));
  EXPECT_EQ(nullptr, out);
}

TEST_F(RuntimeRegistryTest, TearDownDetachesEveryThread) {
  veltra_ThreadContext* theirs = nullptr;
  std::thread([&] { registry.attachThread(runtime, &theirs); }).join();
  // Detaching null is refused as well, so without this stop a failed attach would let the last
  // check pass for the wrong reason.
  ASSERT_NE(nullptr, theirs);
  EXPECT_EQ(VELTRA_CONTEXT_OK, registry.tearDownRuntime(mine));
  int32_t lateDetach = 0;
  std::thread([&] { lateDetach = registry.detachThread(theirs); }).join();
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, lateDetach);
}

TEST_F(RuntimeRegistryTest, DetachedThreadCanAttachAgain) {
  ASSERT_EQ(VELTRA_CONTEXT_OK, registry.detachThread(mine));
  // Losing its only attached thread does not end the runtime, which is why the attach below
  // succeeds.
  EXPECT_EQ(nullptr, registry.currentThread(runtime));
  veltra_ThreadContext* again = nullptr;
  ASSERT_EQ(VELTRA_CONTEXT_OK, registry.attachThread(runtime, &again));
  // Compared with the lookup and not with mine, which leaves open whether the new context reuses
  // the old address.
  EXPECT_EQ(again, registry.currentThread(runtime));
}

// A thread that ends without detaching leaves no entry: its context is retired as it ends,
// while the runtime and the other threads' contexts stay.
TEST_F(RuntimeRegistryTest, AThreadThatEndsAttachedHasItsContextRetired) {
  // Already counts the fixture's own context, so the thread adds exactly one to it.
  const std::size_t contexts = registry.liveContexts();
  veltra_ThreadContext* ended = nullptr;
  std::size_t whileAttached = 0;
  std::thread([&] {
    registry.attachThread(runtime, &ended);
    whileAttached = registry.liveContexts();
  }).join();
  ASSERT_NE(nullptr, ended);
  EXPECT_EQ(contexts + 1, whileAttached);
  // Join returns only once the thread has ended, so the retirement must be complete by now.
  EXPECT_EQ(contexts, registry.liveContexts());
  EXPECT_EQ(mine, registry.currentThread(runtime));
  // Starts as OK so that the refusal must come from the call.
  int32_t detach = VELTRA_CONTEXT_OK;
  std::thread([&] { detach = registry.detachThread(ended); }).join();
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, detach);
}

// Entries go when their runtime or thread does, so create/teardown cycles hold no memory.
TEST_F(RuntimeRegistryTest, CyclesLeaveNoEntriesBehind) {
  // Not zero: the fixture's runtime and context are live throughout and must still be counted at
  // the end.
  const std::size_t runtimes = registry.liveRuntimes();
  const std::size_t contexts = registry.liveContexts();
  for (int cycle = 0; cycle < 1000; ++cycle) {
    veltra_Runtime* r = nullptr;
    veltra_ThreadContext* c = nullptr;
    // The test thread is now attached to two runtimes at once, with a separate context in each.
    ASSERT_EQ(VELTRA_CONTEXT_OK, registry.createRuntime(&r, &c));
    std::thread([&] {
      veltra_ThreadContext* theirs = nullptr;
      registry.attachThread(r, &theirs);
      // Even cycles detach explicitly and odd ones end while attached, so each way out is taken
      // 500 times.
      if (cycle % 2 == 0) {
        registry.detachThread(theirs);
      }
    }).join();
    ASSERT_EQ(VELTRA_CONTEXT_OK, registry.tearDownRuntime(c));
  }
  EXPECT_EQ(runtimes, registry.liveRuntimes());
  EXPECT_EQ(contexts, registry.liveContexts());
}

}  // namespace
}  // namespace veltra::context
