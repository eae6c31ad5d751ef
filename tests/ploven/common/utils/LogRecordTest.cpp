/*
 * Checks how a LogRecord fills numbered placeholders from its parameters, and how a message is
 * read from an exception pointer.
 */
#include "ploven/common/utils/LogRecord.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace ploven::common::utils {
namespace {

TEST(LogRecordTest, PlaceholdersAreFilledFromParameters) {
  struct Case {
    std::optional<std::string> message;
    std::vector<std::string> parameters;
    std::string formatted;
  };
  // Placeholders may repeat and come in any order. One without a matching parameter stays as
  // written: with a as the only parameter, {1} is kept, and so is an index too large for an
  // integer type.
  const std::vector<Case> cases = {
      {"value: {0}", {"abc"}, "value: abc"},
      {"{1}-{0}-{1}", {"a", "b"}, "b-a-b"},
      {"{0} {1}", {"a"}, "a {1}"},
      {"{x} {} {0", {"a"}, "{x} {} {0"},
      {"{99999999999999999999}", {"a"}, "{99999999999999999999}"},
      {"no parameters {0}", {}, "no parameters {0}"},
      {std::nullopt, {}, "null"},
  };
  for (const Case& c : cases) {
    LogRecord record;
    record.message = c.message;
    record.parameters = c.parameters;
    EXPECT_EQ(record.formattedMessage(), c.formatted) << c.message.value_or("<absent>");
  }
}

TEST(LogRecordTest, ExceptionMessageIsAbsentWithoutText) {
  EXPECT_EQ(exceptionMessage(std::make_exception_ptr(std::runtime_error("boom"))), "boom");
  EXPECT_FALSE(exceptionMessage(std::make_exception_ptr(std::runtime_error(""))));
  // An int is not a std::exception and so offers no message to read.
  EXPECT_FALSE(exceptionMessage(std::make_exception_ptr(42)));
  EXPECT_FALSE(exceptionMessage(nullptr));
}

}  // namespace
}  // namespace ploven::common::utils
