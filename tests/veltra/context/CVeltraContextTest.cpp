// The runtime and per-thread context entry points as a host sees them: a pointer that was
// valid once must stay refused after its runtime or thread has gone, even when new runtimes
// and contexts are created meanwhile (an allocator would hand the old address out again).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <set>
#include <thread>
#include <vector>

#include "veltra.h"

namespace {

struct Pair {
  veltra_Runtime* runtime = nullptr;
  veltra_ThreadContext* thread = nullptr;
};

Pair createRuntime() {
  Pair p;
  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_createRuntime(&p.runtime, &p.thread));
  EXPECT_NE(nullptr, p.runtime);
  EXPECT_NE(nullptr, p.thread);
  return p;
}

// Every entry point refuses the runtime and the context of a pair that is gone.
void expectRefused(const Pair& stale) {
  veltra_ThreadContext* out = reinterpret_cast<veltra_ThreadContext*>(&out);
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_attachThread(stale.runtime, &out));
  EXPECT_EQ(nullptr, out);
  EXPECT_EQ(nullptr, veltra_getCurrentThread(stale.runtime));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_detachThread(stale.thread));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_tearDownRuntime(stale.thread));
}

TEST(CVeltraContextTest, RuntimeAndContextStayRefusedAfterTeardownWhenANewRuntimeFollows) {
  const Pair old = createRuntime();
  ASSERT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(old.thread));
  const Pair next = createRuntime();
  EXPECT_NE(old.runtime, next.runtime);
  EXPECT_NE(old.thread, next.thread);
  expectRefused(old);

  // The new pair is untouched by the refusals, and the old one does not come back through it.
  EXPECT_EQ(next.thread, veltra_getCurrentThread(next.runtime));
  veltra_ThreadContext* again = nullptr;
  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_attachThread(next.runtime, &again));
  EXPECT_EQ(next.thread, again);
  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(next.thread));
  expectRefused(next);
  expectRefused(old);
}

TEST(CVeltraContextTest, ContextStaysRefusedAfterDetachWhenANewRuntimeAndContextFollow) {
  const Pair first = createRuntime();
  ASSERT_EQ(VELTRA_CONTEXT_OK, veltra_detachThread(first.thread));
  EXPECT_EQ(nullptr, veltra_getCurrentThread(first.runtime));
  const Pair second = createRuntime();
  veltra_ThreadContext* reattached = nullptr;
  ASSERT_EQ(VELTRA_CONTEXT_OK, veltra_attachThread(first.runtime, &reattached));
  EXPECT_NE(first.thread, reattached);
  EXPECT_NE(second.thread, reattached);

  EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_detachThread(first.thread));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_tearDownRuntime(first.thread));
  EXPECT_EQ(reattached, veltra_getCurrentThread(first.runtime)) << "the refusals must leave the live context alone";
  EXPECT_EQ(second.thread, veltra_getCurrentThread(second.runtime));

  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(reattached));
  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(second.thread));
  expectRefused(first);
  expectRefused(second);
}

// Many cycles: no value is handed out twice, and every earlier one stays refused.
TEST(CVeltraContextTest, NoRuntimeOrContextValueComesBackOverManyCycles) {
  std::set<const void*> seen;
  std::vector<Pair> stale;
  for (int cycle = 0; cycle < 2000; ++cycle) {
    Pair p = createRuntime();
    EXPECT_TRUE(seen.insert(p.runtime).second) << "runtime value reused in cycle " << cycle;
    EXPECT_TRUE(seen.insert(p.thread).second) << "context value reused in cycle " << cycle;
    if (cycle % 2 == 0) {
      ASSERT_EQ(VELTRA_CONTEXT_OK, veltra_detachThread(p.thread));
      veltra_ThreadContext* renewed = nullptr;
      ASSERT_EQ(VELTRA_CONTEXT_OK, veltra_attachThread(p.runtime, &renewed));
      EXPECT_TRUE(seen.insert(renewed).second) << "context value reused in cycle " << cycle;
      stale.push_back(Pair{nullptr, p.thread});
      p.thread = renewed;
    }
    ASSERT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(p.thread));
    stale.push_back(p);
  }
  for (const Pair& p : stale) {
    if (p.runtime != nullptr) {
      ASSERT_EQ(nullptr, veltra_getCurrentThread(p.runtime));
    }
    ASSERT_EQ(VELTRA_CONTEXT_INVALID, veltra_detachThread(p.thread));
  }
}

// A joined thread's id goes to a later thread; a context left attached by a thread that ended
// is not that later thread's (the test insists on seeing the id reused).
TEST(CVeltraContextTest, AContextLeftAttachedByAnEndedThreadIsRefusedToTheNextThreadWithItsId) {
  const Pair live = createRuntime();
  int reused = 0;
  for (int attempt = 0; attempt < 50 && reused < 3; ++attempt) {
    std::thread::id endedId;
    veltra_ThreadContext* ended = nullptr;
    std::thread([&] {
      endedId = std::this_thread::get_id();
      veltra_attachThread(live.runtime, &ended);
    }).join();
    ASSERT_NE(nullptr, ended);

    std::thread::id successorId;
    veltra_ThreadContext* found = live.thread;
    int32_t detach = VELTRA_CONTEXT_OK;
    int32_t tearDown = VELTRA_CONTEXT_OK;
    std::thread([&] {
      successorId = std::this_thread::get_id();
      found = veltra_getCurrentThread(live.runtime);
      detach = veltra_detachThread(ended);
      tearDown = veltra_tearDownRuntime(ended);
    }).join();
    if (successorId != endedId) {
      continue;
    }
    ++reused;
    EXPECT_EQ(nullptr, found);
    EXPECT_EQ(VELTRA_CONTEXT_INVALID, detach);
    EXPECT_EQ(VELTRA_CONTEXT_INVALID, tearDown);
  }
  ASSERT_EQ(3, reused) << "no successor thread got the id of the thread before it";
  EXPECT_EQ(live.thread, veltra_getCurrentThread(live.runtime));
  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(live.thread));
}

TEST(CVeltraContextTest, ForeignAndMisusedPointersAreRefused) {
  const Pair live = createRuntime();
  int local = 0;
  const std::unique_ptr<char[]> heap(new char[64]);
  const std::vector<void*> foreign = {nullptr, &local, heap.get(), heap.get() + 1, heap.get() + 5,
                                      reinterpret_cast<void*>(uintptr_t{1}),
                                      reinterpret_cast<void*>(~uintptr_t{0})};
  for (void* p : foreign) {
    SCOPED_TRACE(p);
    veltra_ThreadContext* out = nullptr;
    EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_attachThread(static_cast<veltra_Runtime*>(p), &out));
    EXPECT_EQ(nullptr, veltra_getCurrentThread(static_cast<veltra_Runtime*>(p)));
    EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_detachThread(static_cast<veltra_ThreadContext*>(p)));
    EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_tearDownRuntime(static_cast<veltra_ThreadContext*>(p)));
  }
  // A runtime is not a context and a context is not a runtime.
  veltra_ThreadContext* out = nullptr;
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_attachThread(reinterpret_cast<veltra_Runtime*>(live.thread), &out));
  EXPECT_EQ(nullptr, veltra_getCurrentThread(reinterpret_cast<veltra_Runtime*>(live.thread)));
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, veltra_detachThread(reinterpret_cast<veltra_ThreadContext*>(live.runtime)));
  // Another thread may not detach this thread's context or tear the runtime down with it.
  int32_t detach = VELTRA_CONTEXT_OK;
  int32_t tearDown = VELTRA_CONTEXT_OK;
  std::thread([&] {
    detach = veltra_detachThread(live.thread);
    tearDown = veltra_tearDownRuntime(live.thread);
  }).join();
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, detach);
  EXPECT_EQ(VELTRA_CONTEXT_INVALID, tearDown);
  EXPECT_EQ(live.thread, veltra_getCurrentThread(live.runtime));
  EXPECT_EQ(VELTRA_CONTEXT_OK, veltra_tearDownRuntime(live.thread));
}

}  // namespace
