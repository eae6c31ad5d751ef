/*
 * Checks that loggers form a tree by namespace, in which levels are inherited downwards and
 * records travel upwards to the handlers of ancestors. Loggers outlast a test, so each test uses
 * names of its own and the handlers added are removed at the end.
 */
#include "ploven/common/utils/Logger.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace ploven::common::utils {
namespace {

// Keeps the messages in the order of arrival, which the comparisons depend on.
struct Collect final : LogHandler {
  void publish(const LogRecord& record) override { messages.push_back(record.message.value_or("")); }
  std::vector<std::string> messages;
};

LogRecord at(LogLevel level, std::string message) {
  LogRecord record;
  record.level = level;
  record.message = std::move(message);
  return record;
}

TEST(LoggerTest, LoggersFormATreeByNamespace) {
  Logger& leaf = Logger::getLogger("tree::a::b");
  // ASSERT stops the test here, since the lines below dereference the parent.
  ASSERT_NE(leaf.getParent(), nullptr);
  EXPECT_EQ(leaf.getParent()->getName(), "tree::a");
  EXPECT_EQ(leaf.getParent()->getParent()->getName(), "tree");
  EXPECT_EQ(leaf.getParent()->getParent()->getParent(), &Logger::root());
  EXPECT_EQ(Logger::root().getParent(), nullptr);
  EXPECT_EQ(&Logger::getLogger("tree::a::b"), &leaf);
}

TEST(LoggerTest, ThresholdIsInheritedAndRecordsPropagateToAncestors) {
  Logger& parent = Logger::getLogger("prop::p");
  Logger& child = Logger::getLogger("prop::p::c");
  auto parentHandler = std::make_shared<Collect>();
  auto childHandler = std::make_shared<Collect>();
  parent.addHandler(parentHandler);
  child.addHandler(childHandler);
  Logger::getLogger("prop").setUseParentHandlers(false);  // keep the console quiet

  parent.setLevel(LogLevel::WARNING);
  EXPECT_EQ(child.effectiveLevel(), LogLevel::WARNING);
  EXPECT_FALSE(child.isLoggable(LogLevel::INFO));
  child.log(at(LogLevel::INFO, "info"));
  child.log(at(LogLevel::WARNING, "warn"));

  // From here on the child's records stop at its own handlers, so local reaches childHandler but
  // not parentHandler.
  child.setUseParentHandlers(false);
  child.log(at(LogLevel::SEVERE, "local"));

  // The child's own level now replaces the inherited WARNING, and OFF drops even SEVERE.
  child.setLevel(LogLevel::OFF);
  child.log(at(LogLevel::SEVERE, "off"));

  EXPECT_EQ(childHandler->messages, (std::vector<std::string>{"warn", "local"}));
  EXPECT_EQ(parentHandler->messages, (std::vector<std::string>{"warn"}));
  parent.removeHandler(parentHandler);
  child.removeHandler(childHandler);
}

}  // namespace
}  // namespace ploven::common::utils
