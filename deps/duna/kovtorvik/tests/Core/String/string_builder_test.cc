/*
 * Tests appending, searching and replacing in StringBuilder, along with the growth of its block.
 * Tables give the replacement count and resulting text, and a larger case forces growth in the
 * middle of a replacement.
 */
#include <string>

#include <gtest/gtest.h>

#include "Core/String/StringBuilder.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

TEST(StringBuilder, AppendAndGetString) {
  StringBuilder b;
  b.Append("abc", 1, 1);
  EXPECT_EQ(b.Capacity(), 0) << "an empty range allocates nothing";
  EXPECT_TRUE(b.GetString().Empty());
  b.Append(static_cast<const char*>(nullptr));
  // The end of the range is exclusive, so 1 to 3 appends "el".
  b.Append("hello", 1, 3);
  b.Append(String(" world"));
  EXPECT_STREQ(b.GetString().AsCStr(), "el world");
  EXPECT_EQ(b.Capacity(), 128);
  std::string big(200, 'z');
  b.Append(big.c_str());
  EXPECT_EQ(b.Length(), 208);
  // 208 characters and a terminator do not fit in 128, so the block grows by the 200 new
  // characters plus one.
  EXPECT_EQ(b.Capacity(), 128 + 201);
  // Text from the builder's own block is refused, since growing could free it while it is being
  // read.
  EXPECT_TORVIK_DEATH(b.Append(b.AsCStr() + 2), "TORVIK ASSERT: ptr && \\(\\(ptr < this->buffer\\)");
}

TEST(StringBuilder, Contains) {
  StringBuilder none;
  EXPECT_FALSE(none.Contains("a"));
  StringBuilder b("GL_VERSION 3.3");
  EXPECT_TRUE(b.Contains("3.3"));
  EXPECT_FALSE(b.Contains("4.5"));
}

TEST(StringBuilder, SubstituteAll) {
  struct Case {
    const char* text;
    const char* match;
    const char* subst;
    int32_t count;
    const char* result;
  };
  // Scanning resumes after the inserted text. That is why "aXa" counts 2 although "aa" contains
  // the match again.
  const Case cases[] = {
      {"a b c", " ", "\n", 2, "a\nb\nc"},
      {"aXa", "a", "aa", 2, "aaXaa"},     // the substitute holds the match
      {"xxx", "x", "xx", 3, "xxxxxx"},    // every one grows the text
      {"abcabc", "abc", "", 2, ""},
      {"one two", "two", "three", 1, "one three"},
      {"none", "zz", "y", 0, "none"},
  };
  for (const Case& c : cases) {
    StringBuilder b(c.text);
    EXPECT_EQ(b.SubstituteAll(c.match, c.subst), c.count) << c.text << " / " << c.match;
    EXPECT_STREQ(b.AsCStr(), c.result) << c.text << " / " << c.match;
  }
  StringBuilder empty;
  EXPECT_EQ(empty.SubstituteAll("a", "b"), 0);
  // The check on match comes before any early return for an empty builder.
  EXPECT_TORVIK_DEATH(empty.SubstituteAll("", "b"), "TORVIK ASSERT: match\\[0\\] != 0");
}

// Substitutes that outgrow the block many times over: the scan continues in
// the new block and ends.
TEST(StringBuilder, SubstituteAllAcrossGrowth) {
  std::string text;
  for (int i = 0; i < 100; i++) text += "ab";
  StringBuilder b(text.c_str());
  const int32_t before = b.Capacity();
  // The substitute ends in the match itself, so a scan that went back into it would not end. Each
  // of the 100 "b"s becomes 101 characters, turning 200 characters into 10200.
  std::string subst(100, 'a');
  subst += "b";
  EXPECT_EQ(b.SubstituteAll("b", subst.c_str()), 100);
  EXPECT_GT(b.Capacity(), before);
  std::string expected;
  for (int i = 0; i < 100; i++) expected += "a" + subst;
  EXPECT_EQ(std::string(b.AsCStr()), expected);
}

}  // namespace
}  // namespace Torvik
