/*
 * Exercises a reference-counted string: empty input takes no block, a start and end cut out a
 * substring, and copies share one block whose count falls again on assignment and scope exit. Bad
 * substring arguments must end the process with an assertion.
 */
#include <gtest/gtest.h>

#include "Core/String/String.h"
#include "torvik_test_util.h"

namespace Torvik {
namespace {

TEST(String, EmptyOwnsNoBlock) {
  for (const char* text : {static_cast<const char*>(nullptr), ""}) {
    String s(text);
    EXPECT_EQ(s.Length(), 0);
    EXPECT_STREQ(s.AsCStr(), "");
    EXPECT_TRUE(s.Empty());
    EXPECT_EQ(s.RefCount(), 0);
  }
}

TEST(String, Substrings) {
  struct Case {
    int32_t start, end;
    const char* expected;
  };
  // An end of -1 means the end of the text, so start 2 gives "llo". Other ends are exclusive: 1 to
  // 3 gives "el".
  for (Case c : {Case{1, 3, "el"}, Case{2, -1, "llo"}, Case{0, -1, "hello"}, Case{4, 5, "o"}}) {
    String s("hello", c.start, c.end);
    EXPECT_STREQ(s.AsCStr(), c.expected) << c.start << "," << c.end;
    EXPECT_EQ(s.Length(), static_cast<int32_t>(strlen(c.expected)));
  }
  EXPECT_TORVIK_DEATH(String("hello", 5, -1), "TORVIK ASSERT: startIndex < endIndex");
  EXPECT_TORVIK_DEATH(String(nullptr, 0, -1), "TORVIK ASSERT: nullptr != ptr");
}

TEST(String, CopiesShareOneBlock) {
  String a("text");
  EXPECT_EQ(a.RefCount(), 1);
  {
    String b(a);
    String c;
    c = b;
    EXPECT_EQ(a.RefCount(), 3);
    EXPECT_EQ(c.AsCStr(), a.AsCStr());
    c = c;
    EXPECT_EQ(a.RefCount(), 3);
    String d(std::move(c));
    EXPECT_TRUE(c.Empty());
    // The move hands the reference of c to d, so the holders are now a, b and d.
    EXPECT_EQ(a.RefCount(), 3);
    d = "other";
    EXPECT_EQ(a.RefCount(), 2);
    EXPECT_STREQ(d.AsCStr(), "other");
  }
  EXPECT_EQ(a.RefCount(), 1);
  // The source lies inside the block a holds, so that block must not be given up before the
  // characters are read.
  a = a.AsCStr();  // its own characters
  EXPECT_STREQ(a.AsCStr(), "text");
  EXPECT_EQ(a.RefCount(), 1);
  EXPECT_TRUE(a == "text");
  EXPECT_TRUE(a == String("text"));
}

}  // namespace
}  // namespace Torvik
