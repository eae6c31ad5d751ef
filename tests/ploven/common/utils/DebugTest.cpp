/*
 * Covers the path of a log call: Debug turns a caller, a message and arguments into a LogRecord,
 * and the logger named after the caller's namespace filters it by level and passes it to handlers.
 * The record tests create a LogCapture first, log, and then compare what it collected. Loggers,
 * their levels and the property table last as long as the process, so settings made by one test
 * can reach the next.
 */
#include "ploven/common/utils/Debug.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "support/LogCapture.h"
#include "ploven/common/utils/ConsistencyChecks.h"
#include "ploven/common/utils/Exceptions.h"
#include "ploven/common/utils/Logger.h"
#include "ploven/common/utils/PropertyTable.h"

namespace ploven::common::utils {
namespace {

using testing_support::LogCapture;

// Makes an exception_ptr from a copy of e without a throw and catch at the call site.
template <typename E>
std::exception_ptr thrown(const E& e) {
  return std::make_exception_ptr(e);
}

// An argument type of the test's own, whose text can only come from its toString().
struct Named {
  std::string toString() const { return "named-value"; }
};

TEST(DebugTest, WarningCarriesLevelLoggerSourceAndUnformattedMessage) {
  LogCapture capture;
  Debug::warn(Caller{"vrex::stft::StftSynthesizer", "process"}, "Cannot create inverse window");
  Debug::warn(Caller{"ploven::engine::ThreadCount", "get"}, "Illegal value for property varnel.ploven.threads: {0}",
              {LogArg("abc")});

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].level, LogLevel::WARNING);
  // The logger name is the class name without its last part: vrex::stft::StftSynthesizer gives
  // vrex::stft.
  EXPECT_EQ(records[0].loggerName, "vrex::stft");
  EXPECT_EQ(records[0].sourceClass, "vrex::stft::StftSynthesizer");
  EXPECT_EQ(records[0].sourceMethod, "process");
  EXPECT_EQ(records[0].message, "Cannot create inverse window");
  EXPECT_TRUE(records[0].parameters.empty());
  EXPECT_FALSE(records[0].thrown);

  EXPECT_EQ(records[1].loggerName, "ploven::engine");
  // The record keeps the placeholder as written; the parameter is put in only when
  // formattedMessage() is called.
  EXPECT_EQ(records[1].message, "Illegal value for property varnel.ploven.threads: {0}");
  EXPECT_EQ(records[1].parameters, std::vector<std::string>{"abc"});
  EXPECT_EQ(records[1].formattedMessage(), "Illegal value for property varnel.ploven.threads: abc");
}

TEST(DebugTest, ArgumentsBecomeTheirTextsAndAbsentOnesReadNull) {
  LogCapture capture;
  // A null held in a const char* variable is a separate case from the nullptr literal in the first
  // call. Both must read as null.
  const char* noText = nullptr;
  Debug::warn(Caller{"a::B", "m"}, "{0}", {LogArg(nullptr)});
  Debug::warn(Caller{"a::B", "m"}, "{0} {1} {2} {3} {4} {5} {6} {7}",
              {"text", 42, -7L, 1.5, true, noText, Named{}, std::string("owned")});

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].parameters, std::vector<std::string>{"null"});
  EXPECT_EQ(records[1].parameters,
            (std::vector<std::string>{"text", "42", "-7", "1.5", "true", "null", "named-value", "owned"}));
}

TEST(DebugTest, ErrorWithExceptionAttachesItAndUsesItsMessage) {
  LogCapture capture;
  try {
    throw InvalidState("Bridge failed");
  } catch (...) {
    // current_exception() returns the exception only while it is being handled, so this call has
    // to stay inside the catch block.
    Debug::error(Caller{"ploven::engine::Loader", "createBridge"}, std::current_exception());
  }
  Debug::error(Caller{"a::B", "m"}, "Setter failed", {thrown(std::runtime_error("boom"))});
  Debug::error(Caller{"a::B", "m"}, "Setter failed {0} {1}", {thrown(std::runtime_error("boom")), 3});
  Debug::error(Caller{"a::B", "m"}, thrown(InvalidArgument()));

  const auto records = capture.records();
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records[0].level, LogLevel::SEVERE);
  EXPECT_EQ(records[0].loggerName, "ploven::engine");
  EXPECT_EQ(records[0].message, "Bridge failed");
  // ASSERT rather than EXPECT, because rethrow_exception must not be given a null pointer.
  ASSERT_TRUE(records[0].thrown);
  // Rethrowing shows that the attached exception still has its original type.
  EXPECT_THROW(std::rethrow_exception(records[0].thrown), InvalidState);
  EXPECT_TRUE(records[0].parameters.empty());

  // A single exception argument is attached whatever the message is.
  EXPECT_EQ(records[1].message, "Setter failed");
  EXPECT_TRUE(records[1].thrown);
  EXPECT_TRUE(records[1].parameters.empty());

  // With more than one argument every argument is a parameter text and nothing is attached.
  EXPECT_FALSE(records[2].thrown);
  EXPECT_EQ(records[2].parameters, (std::vector<std::string>{"boom", "3"}));

  // An exception without a message gives a record without a message.
  EXPECT_FALSE(records[3].message.has_value());
  EXPECT_TRUE(records[3].thrown);
}

TEST(DebugTest, LoggerIsNamedAfterTheCallersNamespaceOrFallsBack) {
  struct Case {
    Caller caller;
    std::string logger;
    std::string sourceClass;
    std::string sourceMethod;
  };
  // The fallback logger for callers whose class name has no namespace or belongs to the logging
  // facility itself.
  const std::string own = "ploven::common::utils";
  // Pair shares its namespace with Debug and is still accepted as the source, so the exclusion
  // goes by class name and not by namespace. DebugHelper shows that it covers more than the exact
  // name Debug.
  const std::vector<Case> cases = {
      {{"ploven::engine::bridges::mthread::MtContext", "run"}, "ploven::engine::bridges::mthread",
       "ploven::engine::bridges::mthread::MtContext", "run"},
      {{}, own, "", ""},
      {{"NoNamespace", "run"}, own, "", ""},
      // The facility's own frames are never taken for the caller.
      {{"ploven::common::utils::Debug", "log"}, own, "", ""},
      {{"ploven::common::utils::DebugHelper", "log"}, own, "", ""},
      {{"ploven::common::utils::Pair", "toString"}, own, "ploven::common::utils::Pair", "toString"},
  };
  for (const Case& c : cases) {
    // Adds the class name to failure messages, since all cases run through the same checks.
    SCOPED_TRACE(c.caller.className);
    // A new capture for each case, so that exactly one record is expected each time.
    LogCapture capture;
    Debug::warn(c.caller, "x");
    const auto records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].loggerName, c.logger);
    EXPECT_EQ(records[0].sourceClass, c.sourceClass);
    EXPECT_EQ(records[0].sourceMethod, c.sourceMethod);
  }
  EXPECT_EQ(Debug::ownClassName(), "ploven::common::utils::Debug");
  EXPECT_EQ(Debug::ownNamespace(), own);
}

TEST(DebugTest, RecordsBelowTheLoggersThresholdAreDropped) {
  LogCapture capture;
  // These levels stay set after the test ends, so the two logger names should not be used by other
  // tests.
  Logger::getLogger("test::severeonly").setLevel(LogLevel::SEVERE);
  Logger::getLogger("test::off").setLevel(LogLevel::OFF);

  Debug::warn(Caller{"test::severeonly::A", "m"}, "dropped");
  Debug::error(Caller{"test::severeonly::A", "m"}, "kept");
  // OFF drops even SEVERE records.
  Debug::error(Caller{"test::off::A", "m"}, "dropped");
  // A child logger without its own threshold inherits its parent's.
  Debug::warn(Caller{"test::severeonly::inner::A", "m"}, "dropped");

  const auto records = capture.records();
  // Of the four calls only the error on the severeonly logger passes its threshold.
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].message, "kept");
}

// Records from several threads reach the handler one at a time and none is lost.
TEST(DebugTest, LoggingIsSerialisedAcrossThreads) {
  // Detects publish calls that run at the same time: inside counts the calls under way, so a call
  // that finds it above zero on entry has overlapped another.
  struct Overlap final : LogHandler {
    void publish(const LogRecord&) override {
      if (inside.fetch_add(1) != 0) {
        overlapped = true;
      }
      // Keeps each call inside for a while, so that a second thread would have time to enter if
      // nothing held it back.
      std::this_thread::sleep_for(std::chrono::microseconds(50));
      inside.fetch_sub(1);
      ++count;
    }
    // Atomic, so that the counters stay correct even when calls do overlap.
    std::atomic<int> inside{0};
    std::atomic<bool> overlapped{false};
    std::atomic<int> count{0};
  };
  // Collects the same records as the handler, which gives the last check a second, separate count.
  LogCapture quiet;
  auto handler = std::make_shared<Overlap>();
  Logger::getLogger("test::threads").addHandler(handler);

  constexpr int threads = 8;
  constexpr int perThread = 25;
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    workers.emplace_back([t] {
      for (int i = 0; i < perThread; ++i) {
        Debug::warn(Caller{"test::threads::Worker", "run"}, "{0}:{1}", {t, i});
      }
    });
  }
  // All threads must have finished before the handler is removed and the counts are read.
  for (auto& w : workers) {
    w.join();
  }
  Logger::getLogger("test::threads").removeHandler(handler);
  EXPECT_FALSE(handler->overlapped);
  // 8 threads with 25 records each make 200.
  EXPECT_EQ(handler->count, threads * perThread);
  EXPECT_EQ(quiet.records().size(), static_cast<std::size_t>(threads * perThread));
}

TEST(DebugTest, DebugKeyAsksForChecksUnlessFalseInAnyCase) {
  // An absent key asks for no checks. The comparison ignores case but not spaces, so false with a
  // trailing space is not taken as false and does ask for them.
  const std::vector<std::pair<std::optional<std::string>, bool>> cases = {
      {std::nullopt, false}, {"false", false}, {"FALSE", false}, {"fAlSe", false},
      {"true", true},        {"yes", true},    {"", true},       {"false ", true},
  };
  for (const auto& [value, asks] : cases) {
    EXPECT_EQ(Debug::asksForChecks(value), asks) << value.value_or("<absent>");
  }
}

// The key is read by the first use only; each case runs in a fresh process.
TEST(DebugTest, FirstUseReadsTheDebugKey) {
  // In this style each EXPECT_EXIT starts the test program anew instead of only forking it, so a
  // first use by an earlier test does not carry over.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const auto firstUse = [](const char* value) {
    if (value != nullptr) {
      PropertyTable::set("Debug", value);
    }
    Debug::warn(Caller{"test::A", "m"}, "first");
    // Comes after the first use and must have no effect: when the key was False or absent before,
    // the exit code is still 4.
    PropertyTable::set("Debug", "true");
    Debug::warn(Caller{"test::A", "m"}, "second");
    // The exit code carries the answer out of the child process. 3 and 4 differ from 0 and 1, so
    // an ordinary end of a test run is not mistaken for either.
    std::exit(ConsistencyChecks::defaultOnRequested() ? 3 : 4);
  };
  EXPECT_EXIT(firstUse("True"), testing::ExitedWithCode(3), "");
  EXPECT_EXIT(firstUse("False"), testing::ExitedWithCode(4), "");
  EXPECT_EXIT(firstUse(nullptr), testing::ExitedWithCode(4), "");
}

}  // namespace
}  // namespace ploven::common::utils
