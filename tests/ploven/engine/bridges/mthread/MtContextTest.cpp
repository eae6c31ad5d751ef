/*
 * Checks how a context settles its thread count: an integer property of one or more is taken as it
 * is, and otherwise the processor count applies, capped by memory. The fake limits read two
 * globals, so a test sets those and the property first and then asks a new context, because a
 * context keeps its first answer. The property table outlives a single test, so the fixture
 * removes the entry after each one.
 */
#include "ploven/engine/bridges/mthread/MtContext.h"

#include <gtest/gtest.h>

#include <string>

#include "ploven/common/utils/PropertyTable.h"
#include "support/LogCapture.h"

namespace ploven::engine::bridges::mthread {
namespace {

using common::utils::PropertyTable;

int32_t g_processors = 8;
int64_t g_memory = 4LL << 30;

// The lambdas read the globals when called, not when the limits are built, so a test can change
// the processor count under a living context.
ProcessLimits fakeLimits() {
  ProcessLimits limits;
  limits.availableProcessors = [] { return g_processors; };
  limits.maxMemory = [] { return g_memory; };
  return limits;
}

class MtContextTest : public ::testing::Test {
 protected:
  void TearDown() override { PropertyTable::remove("varnel.ploven.threads"); }
  // A new context per call is needed because the count is cached in it. The shift turns MiB into
  // bytes: 4096 << 20 is 4294967296.
  int32_t count(int32_t processors, int64_t memoryMiB) {
    g_processors = processors;
    g_memory = memoryMiB << 20;
    MtContext context(fakeLimits());
    return context.getNbThreads();
  }
};

TEST_F(MtContextTest, DefaultIsTheProcessorCountCappedByMemory) {
  PropertyTable::remove("varnel.ploven.threads");
  EXPECT_EQ(count(8, 4096), 8);  // cap (4096 - 96) / 10 = 400
  EXPECT_EQ(count(8, 120), 2);   // cap (120 - 96) / 10 = 2
  EXPECT_EQ(count(8, 64), 1);    // (64 - 96) / 10 = -3, cap 1
  EXPECT_EQ(count(8, 105), 1);   // (105 - 96) / 10 = 0, cap 1
  // The cap here is (1048576 - 96) / 10 = 104848, far above the 3 processors.
  EXPECT_EQ(count(3, 1 << 20), 3);
}

TEST_F(MtContextTest, PropertyOfOneOrMoreIsUsedAsGiven) {
  PropertyTable::set("varnel.ploven.threads", "16");
  EXPECT_EQ(count(4, 4096), 16);
  PropertyTable::set("varnel.ploven.threads", "+2");
  EXPECT_EQ(count(4, 4096), 2);
}

TEST_F(MtContextTest, PropertyBelowOneIsIgnoredSilentlyAndTextIsWarnedAbout) {
  testing_support::LogCapture capture;
  for (const char* ignored : {"0", "-2"}) {
    PropertyTable::set("varnel.ploven.threads", ignored);
    EXPECT_EQ(count(6, 4096), 6) << ignored;
  }
  // This has to come before the illegal texts, as the capture keeps adding to the same records.
  EXPECT_TRUE(capture.records().empty());
  const std::string illegal[] = {"four", "4.0", " 4", "4 ", "", "99999999999"};
  for (const std::string& text : illegal) {
    PropertyTable::set("varnel.ploven.threads", text);
    EXPECT_EQ(count(6, 4096), 6) << text;
  }
  const auto records = capture.records();
  // A fatal check, since the loop below uses the record index on the array of texts.
  ASSERT_EQ(records.size(), std::size(illegal));
  for (std::size_t i = 0; i < records.size(); ++i) {
    EXPECT_EQ(records[i].message, "Illegal value for property varnel.ploven.threads: {0}");
    EXPECT_EQ(records[i].parameters, std::vector<std::string>{illegal[i]});
    EXPECT_EQ(records[i].loggerName, "ploven::engine::bridges::mthread");
    EXPECT_EQ(records[i].sourceClass, "ploven::engine::bridges::mthread::MtContext");
    EXPECT_EQ(records[i].sourceMethod, "getNbThreads");
  }
}

TEST_F(MtContextTest, CountIsComputedOnceAndCached) {
  testing_support::LogCapture capture;
  PropertyTable::set("varnel.ploven.threads", "bad");
  g_processors = 5;
  g_memory = 4096LL << 20;
  MtContext context(fakeLimits());
  EXPECT_EQ(context.getNbThreads(), 5);
  PropertyTable::set("varnel.ploven.threads", "12");
  g_processors = 1;
  EXPECT_EQ(context.getNbThreads(), 5);
  EXPECT_TRUE(context.isMultiCore());
  // The single record shows that the bad text was examined once, although the count was asked for
  // twice.
  EXPECT_EQ(capture.records().size(), 1u);
}

TEST_F(MtContextTest, PlatformLimitsAreSane) {
  EXPECT_GE(ProcessLimits::platformProcessors(), 1);
  EXPECT_GT(ProcessLimits::platformMaxMemory(), 0);
  PropertyTable::remove("varnel.ploven.threads");
  MtContext context;
  EXPECT_GE(context.getNbThreads(), 1);
}

}  // namespace
}  // namespace ploven::engine::bridges::mthread
