#include "ploven/engine/utils/Properties.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "ploven/common/reflect/ByteArrayInput.h"
#include "ploven/common/utils/Exceptions.h"

namespace ploven::engine::utils {
namespace {

std::map<std::string, std::string> parse(const std::string& text) {
  Properties p;
  common::reflect::ByteArrayInput in(text);
  p.load(in);
  std::map<std::string, std::string> out;
  for (const std::string& k : p.keys()) {
    out[k] = *p.get(k);
  }
  return out;
}

using Entries = std::map<std::string, std::string>;

TEST(PropertiesTest, KeyValueFormsCommentsAndBlankLines) {
  struct Case {
    const char* text;
    Entries expected;
  };
  const Case cases[] = {
      {"a=1\nb = 2\nc:3\nd 4\n", {{"a", "1"}, {"b", "2"}, {"c", "3"}, {"d", "4"}}},
      {"   # comment\n! other\n\n  \t\nk=v", {{"k", "v"}}},
      // Only one separator is skipped; the rest belongs to the value.
      {"k = = v\nj::w\n", {{"k", "= v"}, {"j", ":w"}}},
      {"k\n", {{"k", ""}}},
      {"k=v  \n", {{"k", "v  "}}},
      {"k=1\nk=2\n", {{"k", "2"}}},
      {"a=1\rb=2\r\nc=3", {{"a", "1"}, {"b", "2"}, {"c", "3"}}},
      // A key may hold separators and blanks when escaped.
      {"a\\=b\\ c=d", {{"a=b c", "d"}}},
      // Trailing # is part of the value; comments start only a line.
      {"k=v # not a comment", {{"k", "v # not a comment"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text), c.expected) << c.text;
  }
}

TEST(PropertiesTest, ContinuationLinesAndEscapes) {
  struct Case {
    const char* text;
    Entries expected;
  };
  const Case cases[] = {
      {"k=one \\\n    two\n", {{"k", "one two"}}},
      {"k=one \\\r\n  two", {{"k", "one two"}}},
      // An even number of backslashes does not continue.
      {"k=a\\\\\nj=b", {{"k", "a\\"}, {"j", "b"}}},
      // A continued line that is empty ends the value.
      {"k=a\\\n\nj=b", {{"k", "a"}, {"j", "b"}}},
      // A comment line never continues.
      {"# c \\\nk=v", {{"k", "v"}}},
      // A trailing backslash at the very end is dropped.
      {"k=v\\", {{"k", "v"}}},
      {"k=\\t\\n\\r\\f\\q", {{"k", "\t\n\r\fq"}}},
      {"k=\\u0041\\u00e9\\u20AC", {{"k", "A\xC3\xA9\xE2\x82\xAC"}}},
      // Every byte is one ISO-8859-1 character, held as UTF-8.
      {"k=\xE9\xFF", {{"k", "\xC3\xA9\xC3\xBF"}}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse(c.text), c.expected) << c.text;
  }
}

TEST(PropertiesTest, MalformedUnicodeEscapeFails) {
  EXPECT_THROW(parse("k=\\u00G1"), common::utils::InvalidArgument);
  EXPECT_THROW(parse("k=\\u12"), common::utils::InvalidArgument);
}

// Fails after serving its text, like a stream that breaks mid-way.
class BrokenInput final : public common::reflect::IByteInput {
 public:
  explicit BrokenInput(std::string text) : m_text(std::move(text)) {}
  int32_t read() override {
    if (m_position == m_text.size()) {
      throw common::utils::IoFailure("broken");
    }
    return static_cast<unsigned char>(m_text[m_position++]);
  }

 private:
  std::string m_text;
  std::size_t m_position = 0;
};

TEST(PropertiesTest, EntriesReadBeforeAStreamFailureStay) {
  Properties p;
  BrokenInput in("a=1\nb=2\nc=");
  EXPECT_THROW(p.load(in), common::utils::IoFailure);
  EXPECT_EQ(p.get("a"), "1");
  EXPECT_EQ(p.get("b"), "2");
  EXPECT_FALSE(p.contains("c"));
}

TEST(PropertiesTest, PrefixMatchesWholeSegmentsOnly) {
  Properties p;
  p.set("NameX", "1");
  EXPECT_FALSE(p.hasPrefix("Name"));
  p.set("Name.value", "n");
  EXPECT_TRUE(p.hasPrefix("Name"));
  EXPECT_FALSE(p.hasPrefix("Nam"));
  EXPECT_TRUE(p.hasPrefix("Name.value"));
}

}  // namespace
}  // namespace ploven::engine::utils
