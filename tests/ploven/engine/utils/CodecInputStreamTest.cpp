#include "ploven/engine/utils/CodecInputStream.h"

#include <gtest/gtest.h>

#include <exception>
#include <string>
#include <vector>

#include "ploven/common/reflect/ByteArrayInput.h"
#include "ploven/common/utils/Exceptions.h"

namespace ploven::engine::utils {
namespace {

std::vector<int32_t> drain(const std::string& bytes, const std::string& from = "UTF-8",
                           const std::string& to = "ISO-8859-1") {
  CodecInputStream in(std::make_unique<common::reflect::ByteArrayInput>(bytes), from, to);
  std::vector<int32_t> out;
  for (int32_t b = in.read(); b >= 0; b = in.read()) {
    out.push_back(b);
  }
  EXPECT_EQ(in.read(), -1);
  return out;
}

TEST(CodecInputStreamTest, ReencodesUtf8AsLatin1WithReplacement) {
  // a, é, € (not in ISO-8859-1).
  EXPECT_EQ(drain("a\xC3\xA9\xE2\x82\xAC"), (std::vector<int32_t>{97, 233, 63}));
  EXPECT_EQ(drain("\xC3\xBF"), std::vector<int32_t>{255});
  EXPECT_EQ(drain(""), std::vector<int32_t>{});
  // Malformed input: a stray continuation byte, a truncated sequence before 'b'.
  EXPECT_EQ(drain("\x80" "a\xE2\x82" "b"), (std::vector<int32_t>{63, 97, 63, 98}));
  // A character outside the basic plane is one "?" inside a block.
  EXPECT_EQ(drain("\xF0\x9F\x8E\xB5"), std::vector<int32_t>{63});
}

TEST(CodecInputStreamTest, LongTextIsServedInBlocksWithoutVisibleBoundaries) {
  std::string text;
  std::vector<int32_t> expected;
  for (int i = 0; i < 3000; ++i) {
    text += i % 3 == 0 ? "\xC3\xA9" : "x";
    expected.push_back(i % 3 == 0 ? 233 : 'x');
  }
  EXPECT_EQ(drain(text), expected);

  // 1023 characters, then a pair of code units split by the boundary: each half is "?".
  std::string split(1023, 'y');
  split += "\xF0\x9F\x8E\xB5z";
  std::vector<int32_t> got = drain(split);
  ASSERT_EQ(got.size(), 1026u);
  EXPECT_EQ(got[1022], 'y');
  EXPECT_EQ(got[1023], '?');
  EXPECT_EQ(got[1024], '?');
  EXPECT_EQ(got[1025], 'z');
}

TEST(CodecInputStreamTest, UnknownCharsetsFail) {
  try {
    CodecInputStream in(std::make_unique<common::reflect::ByteArrayInput>("a"), "EBCDIC-X", "ISO-8859-1");
    FAIL() << "no failure";
  } catch (const common::utils::RuntimeFailure& e) {
    // The unsupported-encoding failure is the cause.
    EXPECT_THROW(std::rethrow_if_nested(e), common::utils::Unsupported);
  }
  CodecInputStream in(std::make_unique<common::reflect::ByteArrayInput>("a"), "UTF-8", "EBCDIC-X");
  EXPECT_THROW(in.read(), common::utils::IoFailure);
  EXPECT_EQ(drain("", "UTF-8", "EBCDIC-X"), std::vector<int32_t>{});
}

}  // namespace
}  // namespace ploven::engine::utils
